#include "main/startup.hpp"

#include <charconv>
#include <string>
#include <system_error>

#include "common/sha1_text.hpp"
#include "common/unicode_text.hpp"
#include "platform/environment.hpp"
#include "platform/text.hpp"

namespace zarn {
namespace {

std::optional<std::uint32_t> parse_pid(std::string_view part) {
  auto digits = text::trim_white_space(part);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid == 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<SelfUpdateRestart> parse_self_update_restart(std::string_view value) {
  if (!text::is_valid_utf8(value)) return std::nullopt;
  const auto trimmed = text::trim_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  const auto colon = trimmed.find(':');
  SelfUpdateRestart record;
  record.expected_sha1 = normalize_sha1(trimmed.substr(0, colon));
  if (colon != std::string_view::npos) record.old_pid = parse_pid(trimmed.substr(colon + 1));
  return record;
}

Result<std::optional<SelfUpdateRestart>> read_self_update_restart() {
  auto value = platform::get_env(SELF_UPDATED_VARIABLE);
  if (!value) return std::optional<SelfUpdateRestart>();
  auto record = parse_self_update_restart(*value);
  if (!record) return record;
  if (auto removed = platform::remove_env(SELF_UPDATED_VARIABLE); !removed) {
    return fail(removed.error().with_context("failed to remove the environment variable `" +
                                             std::string(SELF_UPDATED_VARIABLE) + "`: "));
  }
  return record;
}

void remove_update_leftovers(const std::filesystem::path& executable) {
  namespace fs = std::filesystem;
  const auto folder = executable.parent_path();
  const auto name = executable.filename().string();
  if (folder.empty() || name.empty() || !text::is_valid_utf8(name)) return;
  const std::string exact = text::ascii_lower(name) + ".old";
  const std::string prefix = exact + "-";

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto entry_name = text::ascii_lower(platform::path_to_utf8_lossy(it->path().filename()));
    if (entry_name != exact && !entry_name.starts_with(prefix)) continue;
    std::error_code entry_ec;
    if (fs::symlink_status(it->path(), entry_ec).type() == fs::file_type::directory) continue;
    fs::remove(it->path(), entry_ec);
  }
}

}  // namespace zarn
