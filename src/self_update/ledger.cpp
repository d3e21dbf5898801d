#include "self_update/ledger.hpp"

#include <fmt/format.h>

#include <limits>
#include <system_error>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/output.hpp"
#include "common/unicode_text.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/text.hpp"
#include "self_update/running_launcher.hpp"

namespace zarn::self_update {
namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

std::string system_text(const std::error_code& ec) { return ec.message(); }

}  // namespace

std::optional<std::filesystem::path> ledger_path() {
  auto folder = platform::launcher_data_folder(platform::KnownFolder::RoamingAppData);
  if (!folder) return std::nullopt;
  return *folder / LEDGER_FILE;
}

Result<std::vector<AttemptEntry>> AttemptEntries::read(const Json& value, std::string_view key) {
  if (!value.is_array())
    return fail(fmt::format("invalid type for field `{}`, expected a sequence", key));
  std::vector<AttemptEntry> entries;
  for (const auto& item : value) entries.push_back(ZARN_TRY(json::read_record<AttemptEntry>(item)));
  return entries;
}

Json AttemptEntries::write(const std::vector<AttemptEntry>& entries) {
  return json::write_list(entries);
}

Result<AttemptLedger> parse_attempt_ledger(std::string_view text) {
  auto value = ZARN_TRY(json::parse_strict(text));
  return json::read_record<AttemptLedger>(value);
}

Result<std::string> serialize_attempt_ledger(const AttemptLedger& ledger) {
  try {
    return json::write_record(ledger).dump(2);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

AttemptLedger load_attempt_ledger() {
  auto path = ledger_path();
  if (!path) return {};
  auto bytes = platform::read_launcher_file(*path, MAX_LEDGER_BYTES, platform::OtherNames::Allowed,
                                            platform::Links::OwnFollowed);
  if (!bytes || !*bytes || !text::is_valid_utf8(**bytes)) return {};
  auto ledger = parse_attempt_ledger(**bytes);
  if (!ledger) return {};
  return std::move(*ledger);
}

Status save_attempt_ledger(const AttemptLedger& ledger) {
  auto path = ledger_path();
  if (!path) return fail("Could not find the launcher config folder");
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail("Failed to create the launcher config folder: " + system_text(ec));
  auto text = serialize_attempt_ledger(ledger);
  if (!text)
    return fail(text.error().with_context("Failed to serialize the launcher update ledger: "));

  platform::WriteStep failed = platform::WriteStep::NewFile;
  auto written = platform::write_launcher_file(*path, platform::text_bytes(*text),
                                               platform::FileWrite::ReplaceLinkedFile,
                                               platform::system_random_part, &failed);
  if (!written)
    return fail(written.error().with_context(failed == platform::WriteStep::Rename
                                                 ? "Failed to save the launcher update ledger: "
                                                 : "Failed to write the launcher update ledger: "));
  return {};
}

std::string normalize_exe_path(const std::filesystem::path& path) {
  std::string key = platform::path_to_utf8_lossy(path);
  for (char& c : key)
    if (c == '/') c = '\\';
  return text::unicode_lower(key);
}

std::optional<std::size_t> find_attempt_entry(const std::vector<AttemptEntry>& entries,
                                              std::string_view exe_key,
                                              std::string_view target_sha1) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].exe_path == exe_key && sha1_matches(entries[i].target_sha1, target_sha1))
      return i;
  return std::nullopt;
}

void record_update_attempt(AttemptLedger& ledger, std::string_view exe_key,
                           std::string_view target_sha1, std::string_view from_sha1,
                           std::uint64_t now_unix) {
  std::string target =
      normalize_sha1(target_sha1).value_or(std::string(text::trim_white_space(target_sha1)));
  AttemptEntry entry;
  if (auto at = find_attempt_entry(ledger.entries, exe_key, target)) {
    entry = std::move(ledger.entries[*at]);
    ledger.entries.erase(ledger.entries.begin() + static_cast<std::ptrdiff_t>(*at));
  } else {
    entry.exe_path = std::string(exe_key);
    entry.target_sha1 = target;
  }
  if (entry.attempts < U32_MAX) ++entry.attempts;
  entry.from_sha1 = normalize_sha1(from_sha1).value_or("");
  entry.last_attempt_unix = now_unix;
  entry.outcome = std::string(PENDING);
  ledger.entries.push_back(std::move(entry));
  while (ledger.entries.size() > MAX_LEDGER_ENTRIES) ledger.entries.erase(ledger.entries.begin());
}

void set_attempt_outcome(AttemptLedger& ledger, std::string_view exe_key,
                         std::string_view target_sha1, std::string_view outcome) {
  auto at = find_attempt_entry(ledger.entries, exe_key, target_sha1);
  if (!at) return;
  auto& entry = ledger.entries[*at];
  if (outcome == APPLIED && entry.outcome == PENDING) {
    if (entry.applied < U32_MAX) ++entry.applied;
    if (entry.applied > entry.attempts) entry.applied = entry.attempts;
  }
  entry.outcome = std::string(outcome);
}

void record_failed_update(const command::RunningLauncher& launcher, std::string_view target_sha1,
                          std::string_view from_sha1, std::string_view reason) {
  auto ledger = load_attempt_ledger();
  auto exe = running_executable_path(launcher);
  std::string key = exe ? normalize_exe_path(*exe) : std::string();
  record_update_attempt(ledger, key, target_sha1, from_sha1, unix_seconds_now());
  set_attempt_outcome(ledger, key, target_sha1, "failed: " + std::string(reason));
  if (auto saved = save_attempt_ledger(ledger); !saved)
    out::line("Could not record the failed launcher update: " + saved.error());
}

std::uint64_t unix_seconds_now() {
  auto s = clock().unix_seconds();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace zarn::self_update
