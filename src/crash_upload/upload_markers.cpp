#include "crash_upload/upload_markers.hpp"

#include <charconv>
#include <system_error>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/unicode_text.hpp"
#include "crash_upload/daily_cap.hpp"
#include "crash_upload/report_json.hpp"
#include "crash_upload/report_paths.hpp"
#include "platform/files.hpp"

namespace zarn::crash_upload {
namespace {

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The folder the marker goes into: the report's own folder, or crash_reports for a flat one.
Result<fs::path> marker_target(const PendingCrashReport& report, const fs::path& crash_dir) {
  auto folder = ZARN_TRY(resolve_report_path(report.report_dir, crash_dir));
  bool flat = same_path_ignoring_case(folder, crash_dir);
  bool grouped = !flat && same_path_ignoring_case(folder.parent_path(), crash_dir);
  if (!flat && !grouped) return fail("uploaded marker leaves crash_reports directory");
  std::string name = report.marker_path.filename().string();
  if (flat && !name.ends_with(FLAT_MARKER_SUFFIX))
    return fail("flat uploaded marker must be report-scoped");
  if (grouped && !text::ascii_iequals(name, FOLDER_MARKER))
    return fail("folder uploaded marker must be uploaded.json");
  return folder / name;
}

Status check_existing_target(const fs::path& target, const fs::path& folder,
                             const fs::path& crash_dir) {
  if (!exists_unfollowed(target)) return {};
  if (is_link(target)) return fail("uploaded marker leaves crash report folder");
  auto resolved = ZARN_TRY(resolve_report_path(target, crash_dir));
  if (!same_path_ignoring_case(resolved.parent_path(), folder))
    return fail("uploaded marker leaves crash report folder");
  return {};
}

}  // namespace

Result<bool> read_uploaded_marker(const fs::path& path, std::uint64_t today) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return false;
  if (fs::is_symlink(status) || fs::is_directory(status)) return false;
  auto size = fs::file_size(path, ec);
  if (ec || size > MAX_SMALL_FILE_BYTES) return false;
  auto text = platform::read_checked_file(path, std::nullopt, MAX_SMALL_FILE_BYTES);
  if (!text) return fail(text.error().with_context("failed to read uploaded marker: "));
  auto marker = json::parse_strict(*text);
  if (!marker) return fail(marker.error().with_context("invalid uploaded marker json: "));
  auto uploaded_at = find_json_text(*marker, {"uploaded_at", "uploadedAt"});
  if (!uploaded_at) return false;
  auto seconds = parse_decimal(*uploaded_at);
  if (!seconds) return false;
  return upload_day_of_unsigned(*seconds) == today;
}

std::string uploaded_marker_text(std::string_view report_id, std::uint64_t uploaded_at) {
  Json marker = Json::object();
  marker["server_report_id"] = std::string(report_id);
  marker["status"] = "uploaded";
  marker["uploaded_at"] = std::to_string(uploaded_at);
  return marker.dump(2, ' ', false, Json::error_handler_t::replace);
}

Status write_uploaded_marker(const PendingCrashReport& report, const fs::path& crash_dir,
                             std::string_view report_id) {
  auto target = ZARN_TRY(marker_target(report, crash_dir));
  auto now = clock().unix_seconds();
  if (now < 0) return fail("system time error: the system clock is set before 1970");
  auto text = uploaded_marker_text(report_id, static_cast<std::uint64_t>(now));
  ZARN_TRY_VOID(check_existing_target(target, target.parent_path(), crash_dir));
  // A second name planted at the target is replaced, never written through.
  auto written = platform::replace_file(target, platform::text_bytes(text));
  if (!written) return fail(written.error().with_context("failed to write uploaded marker: "));
  return {};
}

}  // namespace zarn::crash_upload
