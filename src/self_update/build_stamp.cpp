#include "self_update/build_stamp.hpp"

#include <charconv>

#include "platform/files.hpp"

namespace zarn::self_update {
namespace {

constexpr std::size_t MAX_DIGITS = 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint64_t> find_build_stamp(std::string_view bytes) {
  std::optional<std::uint64_t> found;
  std::size_t at = 0;
  for (;;) {
    auto hit = bytes.find(BUILD_STAMP_PREFIX, at);
    if (hit == std::string_view::npos) break;
    at = hit + BUILD_STAMP_PREFIX.size();
    std::size_t digits = 0;
    while (at + digits < bytes.size() && digits <= MAX_DIGITS && is_digit(bytes[at + digits]))
      ++digits;
    if (digits == 0 || digits > MAX_DIGITS) continue;
    if (at + digits >= bytes.size() || bytes[at + digits] != ';') continue;
    std::uint64_t number = 0;
    auto parsed = std::from_chars(bytes.data() + at, bytes.data() + at + digits, number);
    if (parsed.ec != std::errc{}) return std::nullopt;
    if (found && *found != number) return std::nullopt;
    found = number;
  }
  if (found && *found != 0) return found;
  return std::nullopt;
}

std::uint64_t embedded_build_marker(const command::RunningLauncher& launcher) {
  return find_build_stamp(launcher.stamp_text).value_or(0);
}

bool has_embedded_build_marker(const command::RunningLauncher& launcher) {
  return embedded_build_marker(launcher) != 0;
}

Status check_downloaded_build(const std::filesystem::path& file, std::uint64_t expected) {
  auto bytes = platform::read_whole_file(file);
  if (!bytes)
    return fail(
        bytes.error().with_context("Failed to read " + file.string() + " for its build number: "));
  auto found = find_build_stamp(*bytes);
  if (!found) return fail("The downloaded launcher carries no build number");
  if (*found != expected)
    return fail("The downloaded launcher is build " + std::to_string(*found) +
                ", the manifest says " + std::to_string(expected));
  return {};
}

}  // namespace zarn::self_update
