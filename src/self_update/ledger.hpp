#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "command/services.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"
#include "common/sha1_text.hpp"

namespace zarn::self_update {

// Every SHA-1 text of the self-update is normalised and compared through these two.
using zarn::normalize_sha1;
using zarn::sha1_matches;

struct AttemptEntry {
  std::string exe_path;
  std::string target_sha1;
  std::uint32_t attempts = 0;
  std::uint32_t applied = 0;
  std::string from_sha1;
  std::uint64_t last_attempt_unix = 0;
  std::string outcome;

  bool operator==(const AttemptEntry&) const = default;

  // Only target_sha1 is required. The fields are checked in the order the reader has always
  // checked them, so an entry with several faults keeps naming the same one.
  static constexpr std::string_view RECORD = "AttemptEntry";
  static constexpr std::array<std::string_view, 7> READ_ORDER = {
      "target_sha1", "exe_path", "from_sha1", "outcome", "attempts", "applied", "last_attempt_unix"};
  static constexpr auto fields() {
    using R = AttemptEntry;
    return std::tuple{json::field("exe_path", &R::exe_path, json::defaulted),
                      json::field("target_sha1", &R::target_sha1),
                      json::field("attempts", &R::attempts, json::defaulted),
                      json::field("applied", &R::applied, json::defaulted),
                      json::field("from_sha1", &R::from_sha1, json::defaulted),
                      json::field("last_attempt_unix", &R::last_attempt_unix, json::defaulted),
                      json::field("outcome", &R::outcome, json::defaulted)};
  }
};

// The ledger's list of entries: anything but an array is refused in a text of its own, and an
// entry's error is passed on as the entry gave it.
struct AttemptEntries {
  static constexpr bool NAMES_THE_FIELD = true;
  static Result<std::vector<AttemptEntry>> read(const Json& value, std::string_view key);
  static Json write(const std::vector<AttemptEntry>& entries);
};

struct AttemptLedger {
  std::vector<AttemptEntry> entries;  // oldest first

  bool operator==(const AttemptLedger&) const = default;

  static constexpr std::string_view RECORD = "AttemptLedger";
  static constexpr auto fields() {
    return std::tuple{json::field("entries", &AttemptLedger::entries, json::defaulted,
                                  json::with_codec<AttemptEntries>)};
  }
};

inline constexpr std::size_t MAX_LEDGER_ENTRIES = 16;
inline constexpr std::string_view LEDGER_FILE = "launcher_self_update.json";
// 16 entries of two paths and a few short fields each fit many times over.
inline constexpr std::uint64_t MAX_LEDGER_BYTES = 1'048'576;
inline constexpr std::string_view PENDING = "pending";
inline constexpr std::string_view APPLIED = "applied";

std::optional<std::filesystem::path> ledger_path();

// The read form and the written form of the ledger file.
[[nodiscard]] Result<AttemptLedger> parse_attempt_ledger(std::string_view text);
[[nodiscard]] Result<std::string> serialize_attempt_ledger(const AttemptLedger& ledger);

// Never fails: a missing, unreadable or invalid file gives an empty ledger.
AttemptLedger load_attempt_ledger();
// Replaces the file in one step; on failure the previous file stays as it was.
[[nodiscard]] Status save_attempt_ledger(const AttemptLedger& ledger);

// The ledger key of an executable: its path as text, "/" as "\", lower-cased.
std::string normalize_exe_path(const std::filesystem::path& path);

std::optional<std::size_t> find_attempt_entry(const std::vector<AttemptEntry>& entries,
                                              std::string_view exe_key,
                                              std::string_view target_sha1);
void record_update_attempt(AttemptLedger& ledger, std::string_view exe_key,
                           std::string_view target_sha1, std::string_view from_sha1,
                           std::uint64_t now_unix);
void set_attempt_outcome(AttemptLedger& ledger, std::string_view exe_key,
                         std::string_view target_sha1, std::string_view outcome);
// Loads, records one failed attempt by the running executable, saves; a failed save is only
// printed.
void record_failed_update(const command::RunningLauncher& launcher, std::string_view target_sha1,
                          std::string_view from_sha1, std::string_view reason);

std::uint64_t unix_seconds_now();

}  // namespace zarn::self_update
