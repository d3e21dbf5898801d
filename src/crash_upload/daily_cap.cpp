#include "crash_upload/daily_cap.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "common/clock.hpp"
#include "common/unicode_text.hpp"
#include "crash_upload/report_paths.hpp"
#include "crash_upload/upload_markers.hpp"
#include "platform/files.hpp"

namespace zarn::crash_upload {
namespace {

constexpr std::uint64_t DAY_OFFSET = 32'400;
constexpr std::uint64_t DAY_SECONDS = 86'400;

std::uint64_t stored_count(const fs::path& crash_dir, std::uint64_t today) {
  // Anything but a regular file of the user's own with this one name counts as no state.
  auto text = platform::read_launcher_file(crash_dir / STATE_FILE, MAX_SMALL_FILE_BYTES,
                                           platform::OtherNames::Refused);
  if (!text || !*text) return 0;
  auto value = json::parse_strict(**text);
  if (!value) return 0;
  auto state = json::read_record<CrashUploadDailyState>(*value);
  if (!state || state->day_index != today) return 0;
  return state->successful_uploads;
}

std::uint64_t marker_count(const fs::path& crash_dir, std::uint64_t today) {
  std::error_code ec;
  fs::directory_iterator it(crash_dir, ec);
  if (ec) return 0;
  std::uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::error_code type_ec;
    if (entry.is_symlink(type_ec) || type_ec) continue;
    fs::path marker;
    if (entry.is_directory(type_ec)) {
      marker = entry.path() / FOLDER_MARKER;
    } else if (text::ascii_lower(entry_name(entry.path()).text).ends_with(FLAT_MARKER_SUFFIX)) {
      marker = entry.path();
    } else {
      continue;
    }
    auto today_marker = read_uploaded_marker(marker, today);
    if (today_marker && *today_marker && count < std::numeric_limits<std::uint64_t>::max()) ++count;
  }
  return count;
}

}  // namespace

std::uint64_t upload_day(std::int64_t unix_seconds) {
  if (unix_seconds < 0) return 0;
  return upload_day_of_unsigned(static_cast<std::uint64_t>(unix_seconds));
}

std::uint64_t upload_day_of_unsigned(std::uint64_t unix_seconds) {
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t shifted = unix_seconds > MAX - DAY_OFFSET ? MAX : unix_seconds + DAY_OFFSET;
  return shifted / DAY_SECONDS;
}

std::uint64_t current_upload_day() { return upload_day(clock().unix_seconds()); }

CrashUploadDailyState establish_daily_count(const fs::path& crash_dir) {
  std::uint64_t today = current_upload_day();
  std::uint64_t count = std::max(stored_count(crash_dir, today), marker_count(crash_dir, today));
  return {today, std::min(count, DAILY_CAP)};
}

std::string daily_state_text(const CrashUploadDailyState& state) {
  return json::write_record(state).dump(2);
}

Status persist_daily_state(const fs::path& crash_dir, const CrashUploadDailyState& state) {
  // A link planted in its place is replaced, not refused: the cap must still hold tomorrow.
  auto path = crash_dir / STATE_FILE;
  auto text = daily_state_text(state);
  auto written = platform::replace_file(path, platform::text_bytes(text));
  if (!written) return fail(written.error().with_context("failed to write daily upload state: "));
  return {};
}

}  // namespace zarn::crash_upload
