#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json_record.hpp"
#include "common/result.hpp"

namespace zarn::crash_upload {

inline constexpr std::uint64_t DAILY_CAP = 3;
inline constexpr std::string_view DAILY_LIMIT_NAME = "<daily-limit>";
inline constexpr std::string_view DAILY_LIMIT_REASON =
    "local daily crash upload limit reached; will retry later";

// The successes of one upload day; stored in the crash_reports folder and kept in memory for
// the length of a run.
struct CrashUploadDailyState {
  std::uint64_t day_index = 0;
  std::uint64_t successful_uploads = 0;

  bool operator==(const CrashUploadDailyState&) const = default;

  static constexpr std::string_view RECORD = "CrashUploadDailyState";
  static constexpr json::Rules RULES = {.arrays = json::Arrays::AllValues};
  static constexpr auto fields() {
    using R = CrashUploadDailyState;
    return std::tuple{json::field("day_index", &R::day_index),
                      json::field("successful_uploads", &R::successful_uploads)};
  }
};

// An upload day begins at 15:00 UTC; a clock before 1970 is day 0.
std::uint64_t upload_day(std::int64_t unix_seconds);
std::uint64_t upload_day_of_unsigned(std::uint64_t unix_seconds);
std::uint64_t current_upload_day();

// Today's count: the larger of the state file's and the count of today's markers, at most the
// cap. A state file that cannot be read or makes no sense counts as nothing sent today.
CrashUploadDailyState establish_daily_count(const std::filesystem::path& crash_dir);

// The state file's text: two-space indented, no final line feed.
std::string daily_state_text(const CrashUploadDailyState& state);

// Replaces the state file in one step; refuses a link in its place.
[[nodiscard]] Status persist_daily_state(const std::filesystem::path& crash_dir,
                                         const CrashUploadDailyState& state);

}  // namespace zarn::crash_upload
