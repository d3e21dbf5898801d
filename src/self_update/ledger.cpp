#include "self_update/ledger.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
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

Result<AttemptEntry> read_entry(const Json& value) {
  auto reader = ZARN_TRY(json::ObjectReader::open(value, "AttemptEntry"));
  AttemptEntry e;
  e.target_sha1 = ZARN_TRY(reader.required("target_sha1", json::as_string));
  auto text = [&](std::string_view key) -> Result<std::string> {
    if (reader.find(key) == nullptr) return std::string();
    return reader.required(key, json::as_string);
  };
  e.exe_path = ZARN_TRY(text("exe_path"));
  e.from_sha1 = ZARN_TRY(text("from_sha1"));
  e.outcome = ZARN_TRY(text("outcome"));
  if (reader.find("attempts")) e.attempts = ZARN_TRY(reader.required("attempts", json::as_u32));
  if (reader.find("applied")) e.applied = ZARN_TRY(reader.required("applied", json::as_u32));
  if (reader.find("last_attempt_unix"))
    e.last_attempt_unix = ZARN_TRY(reader.required("last_attempt_unix", json::as_u64));
  return e;
}

std::string system_text(const std::error_code& ec) { return ec.message(); }

}  // namespace

std::optional<std::filesystem::path> ledger_path() {
  auto folder = platform::launcher_data_folder(platform::KnownFolder::RoamingAppData);
  if (!folder) return std::nullopt;
  return *folder / LEDGER_FILE;
}

Result<AttemptLedger> parse_attempt_ledger(std::string_view text) {
  auto value = ZARN_TRY(json::parse_strict(text));
  auto reader = ZARN_TRY(json::ObjectReader::open(value, "AttemptLedger"));
  AttemptLedger ledger;
  const Json* entries = reader.find("entries");
  if (entries == nullptr) return ledger;
  if (!entries->is_array()) return fail("invalid type for field `entries`, expected a sequence");
  for (const auto& item : *entries) ledger.entries.push_back(ZARN_TRY(read_entry(item)));
  return ledger;
}

Result<std::string> serialize_attempt_ledger(const AttemptLedger& ledger) {
  Json entries = Json::array();
  for (const auto& e : ledger.entries) {
    Json item = Json::object();
    item["exe_path"] = e.exe_path;
    item["target_sha1"] = e.target_sha1;
    item["attempts"] = e.attempts;
    item["applied"] = e.applied;
    item["from_sha1"] = e.from_sha1;
    item["last_attempt_unix"] = e.last_attempt_unix;
    item["outcome"] = e.outcome;
    entries.push_back(std::move(item));
  }
  Json root = Json::object();
  root["entries"] = std::move(entries);
  try {
    return root.dump(2);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

AttemptLedger load_attempt_ledger() {
  auto path = ledger_path();
  if (!path) return {};
  auto bytes = platform::read_whole_file(*path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return {};
  auto ledger = parse_attempt_ledger(*bytes);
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
  if (!text) return fail("Failed to serialize the launcher update ledger: " + text.error());

  auto temp = *path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)
      return fail("Failed to write the launcher update ledger: " +
                  std::string(std::strerror(errno)));
    out.write(text->data(), static_cast<std::streamsize>(text->size()));
    out.flush();
    if (!out)
      return fail("Failed to write the launcher update ledger: " +
                  std::string(std::strerror(errno)));
  }
  std::filesystem::rename(temp, *path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail("Failed to save the launcher update ledger: " + system_text(ec));
  }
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
