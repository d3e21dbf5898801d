#include <system_error>

#include "common/unicode_text.hpp"
#include "crash_upload/report_examine.hpp"
#include "crash_upload/report_json.hpp"
#include "crash_upload/report_paths.hpp"
#include "platform/files.hpp"

namespace zarn::crash_upload {
namespace {

struct KeptGroup {
  std::vector<ReportFile> files;
  std::optional<ReportFile> metadata_file;  // the last json file of the group
  std::uint64_t total = 0;
  bool has_minidump = false;
};

// Not ready (false) when a marker of the group's name lies in crash_reports.
Result<bool> unmarked(const UploadRun& run, const fs::path& marker) {
  std::error_code ec;
  if (!fs::exists(marker, ec)) return true;
  auto resolved = ZARN_TRY(resolve_report_path(marker, run.crash_dir));
  if (same_path_ignoring_case(resolved.parent_path(), run.crash_dir)) return false;
  return fail("uploaded marker leaves crash_reports directory");
}

Result<KeptGroup> gather_group(const UploadRun& run, const std::string& name,
                               const std::vector<fs::path>& paths) {
  KeptGroup kept;
  for (const auto& path : paths) {
    auto resolved = ZARN_TRY(resolve_report_file(path, run.crash_dir, run.crash_dir));
    auto file_name = entry_name(resolved);
    auto parts = split_name(file_name.text);
    if (!text::ascii_iequals(parts.stem, name)) continue;
    auto kind = parts.extension ? file_kind(*parts.extension) : std::nullopt;
    if (!kind) continue;
    std::error_code ec;
    auto size = fs::file_size(resolved, ec);
    if (ec) return fail("failed to stat flat report file: " + platform::error_text(ec));
    if (size > largest_file(*kind)) continue;
    auto identity = platform::file_identity(resolved);
    if (!identity) return fail(identity.error().with_context("failed to stat flat report file: "));
    ReportFile file{resolved, *identity, size};
    if (kind == FileKind::Json) kept.metadata_file = file;
    if (kind == FileKind::Dmp) kept.has_minidump = true;
    kept.total = size > UINT64_MAX - kept.total ? UINT64_MAX : kept.total + size;
    if (kept.total > MAX_REPORT_BYTES) return fail("report exceeds total upload size limit");
    kept.files.push_back(std::move(file));
  }
  return kept;
}

Result<fs::file_time_type> newest_write(const std::vector<ReportFile>& files) {
  fs::file_time_type newest = fs::file_time_type::min();
  for (const auto& file : files) {
    std::error_code ec;
    auto written = fs::last_write_time(file.path, ec);
    if (ec) return fail("failed to read flat report timestamp: " + platform::error_text(ec));
    newest = std::max(newest, written);
  }
  return newest;
}

}  // namespace

Examined examine_flat_group(const UploadRun& run, const std::string& name,
                            const std::vector<fs::path>& paths) {
  auto marker = run.crash_dir / (name + std::string(FLAT_MARKER_SUFFIX));
  if (!ZARN_TRY(unmarked(run, marker))) return std::nullopt;
  auto kept = ZARN_TRY(gather_group(run, name, paths));
  if (kept.files.empty() || !kept.metadata_file) return std::nullopt;
  auto newest = ZARN_TRY(newest_write(kept.files));
  if (!settled(run, newest)) return std::nullopt;
  const auto& meta = *kept.metadata_file;
  auto text = platform::read_checked_file(meta.path, meta.identity, MAX_SMALL_FILE_BYTES,
                                          platform::OtherNames::Refused);
  if (!text) return fail(text.error().with_context("failed to read flat crash json: "));
  auto metadata = ZARN_TRY(parse_report_json(*text, "flat crash json"));
  if (!has_exception_metadata(metadata)) return fail("missing exception metadata");
  if (!minidump_succeeded(metadata) && !kept.has_minidump)
    return fail("missing minidump file or successful minidump_status");
  return PendingCrashReport{
      marker, run.crash_dir, name, std::move(kept.files), std::move(metadata), kept.total};
}

}  // namespace zarn::crash_upload
