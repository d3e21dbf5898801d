#include "crash_upload/report_scan.hpp"

#include <map>
#include <system_error>
#include <vector>

#include "common/clock.hpp"
#include "common/unicode_text.hpp"
#include "crash_upload/report_examine.hpp"
#include "crash_upload/report_paths.hpp"
#include "crash_upload/upload_request.hpp"
#include "platform/files.hpp"

namespace zarn::crash_upload {
namespace {

using FlatGroups = std::map<std::string, std::vector<fs::path>>;

// The canonical crash_reports folder of the game folder; none when there is nothing to scan.
Result<std::optional<fs::path>> find_crash_dir(const fs::path& game_dir) {
  std::error_code ec;
  auto crash = game_dir / CRASH_REPORTS;
  if (auto target = fs::status(crash, ec); ec || !fs::exists(target)) return std::nullopt;
  auto own = fs::symlink_status(crash, ec);
  if (ec) return fail("Failed to inspect crash_reports directory: " + platform::error_text(ec));
  if (fs::is_symlink(own)) return std::nullopt;
  auto canonical = fs::canonical(crash, ec);
  if (ec || !fs::is_directory(canonical, ec)) return std::nullopt;
  if (!same_path_ignoring_case(canonical.parent_path(), game_dir)) return std::nullopt;
  auto name = entry_name(canonical);
  if (!name.valid || !text::ascii_iequals(name.text, CRASH_REPORTS)) return std::nullopt;
  return canonical;
}

void settle_outcome(UploadRun& run, const std::string& name, Examined examined,
                    std::string_view not_ready) {
  if (!examined) return run.summary.add_invalid(name, std::move(examined).error());
  if (!*examined) return run.summary.add_skipped(name, std::string(not_ready));
  upload_crash_report(run, **examined);
}

void handle_folder_entry(UploadRun& run, const fs::path& path, const std::string& name) {
  ++run.summary.scanned;
  auto resolved = resolve_report_path(path, run.crash_dir);
  if (!resolved) return run.summary.add_skipped(name, std::move(resolved).error());
  std::error_code ec;
  if (!fs::is_directory(*resolved, ec))
    return run.summary.add_skipped(name, "not a grouped crash report folder");
  if (!same_path_ignoring_case(resolved->parent_path(), run.crash_dir))
    return run.summary.add_skipped(name, "report folder leaves crash_reports directory");
  settle_outcome(run, name, examine_report_folder(run, *resolved, name),
                 "already uploaded or still being written");
}

bool is_flat_candidate(const EntryName& name) {
  if (!name.valid) return false;
  auto lower = text::ascii_lower(name.text);
  if (lower == FOLDER_MARKER || lower == STATE_FILE || lower.ends_with(FLAT_MARKER_SUFFIX))
    return false;
  auto parts = split_name(name.text);
  return parts.extension && file_kind(*parts.extension) &&
         !text::trim_white_space(parts.stem).empty();
}

void handle_file_entry(UploadRun& run, FlatGroups& groups, const fs::path& path,
                       const EntryName& name) {
  if (is_flat_candidate(name)) {
    groups[std::string(split_name(name.text).stem)].push_back(path);
    return;
  }
  ++run.summary.scanned;
  run.summary.add_skipped(name.text, "not a grouped crash report");
}

Status walk(UploadRun& run, FlatGroups& groups) {
  std::error_code ec;
  fs::directory_iterator it(run.crash_dir, ec);
  if (ec) return fail("Failed to scan crash_reports directory: " + platform::error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    auto name = entry_name(entry.path());
    auto type = entry.symlink_status(ec).type();
    if (ec) {
      run.summary.add_invalid("<unreadable>",
                              "Failed to read directory entry: " + platform::error_text(ec));
      ec.clear();
      continue;
    }
    if (type == fs::file_type::directory || type == fs::file_type::symlink)
      handle_folder_entry(run, entry.path(), name.text);
    else
      handle_file_entry(run, groups, entry.path(), name);
  }
  // The listing cannot go on past an entry it failed to read.
  if (ec)
    run.summary.add_invalid("<unreadable>",
                            "Failed to read directory entry: " + platform::error_text(ec));
  return {};
}

}  // namespace

bool settled(const UploadRun& run, fs::file_time_type newest) {
  auto written = std::chrono::file_clock::to_sys(newest);
  auto now = clock().wall_now();
  if (written > now) return false;
  return now - written >= run.params.settle_time;
}

Result<CrashUploadSummary> scan_and_upload_crash_reports(const command::Services& services,
                                                         const RunParameters& params) {
  std::error_code ec;
  auto game_dir = fs::canonical(params.game_folder, ec);
  if (ec || !fs::is_directory(game_dir, ec)) return CrashUploadSummary{};
  auto crash_dir = ZARN_TRY(find_crash_dir(game_dir));
  if (!crash_dir) return CrashUploadSummary{};
  UploadRun run{services, params, game_dir, *crash_dir, {}, {}};
  run.daily = establish_daily_count(run.crash_dir);
  if (run.daily.successful_uploads >= DAILY_CAP) {
    run.summary.add_skipped(std::string(DAILY_LIMIT_NAME), std::string(DAILY_LIMIT_REASON));
    return std::move(run.summary);
  }
  FlatGroups groups;
  ZARN_TRY_VOID(walk(run, groups));
  for (const auto& [name, paths] : groups) {
    ++run.summary.scanned;
    settle_outcome(run, name, examine_flat_group(run, name, paths),
                   "already uploaded, incomplete, or still being written");
  }
  return std::move(run.summary);
}

}  // namespace zarn::crash_upload
