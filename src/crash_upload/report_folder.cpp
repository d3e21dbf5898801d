#include <system_error>

#include "common/unicode_text.hpp"
#include "crash_upload/report_examine.hpp"
#include "crash_upload/report_json.hpp"
#include "crash_upload/report_paths.hpp"
#include "platform/files.hpp"

namespace zarn::crash_upload {
namespace {

using std::filesystem::directory_entry;
using std::filesystem::file_time_type;

Result<std::vector<directory_entry>> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail("failed to read folder: " + platform::error_text(ec));
  std::vector<directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  if (ec) return fail("failed to read folder entry: " + platform::error_text(ec));
  return entries;
}

bool still_being_written(const std::vector<directory_entry>& entries) {
  for (const auto& entry : entries) {
    auto name = text::ascii_lower(entry_name(entry.path()).text);
    if (name.ends_with(".tmp") || name.ends_with(".part") || name.ends_with(".partial") ||
        name == "in_progress" || name == ".in_progress")
      return true;
  }
  return false;
}

Result<file_time_type> newest_write(const fs::path& folder,
                                    const std::vector<directory_entry>& entries) {
  std::error_code ec;
  auto newest = fs::last_write_time(folder, ec);
  if (ec) return fail("failed to read folder timestamp: " + platform::error_text(ec));
  for (const auto& entry : entries) {
    auto written = entry.last_write_time(ec);
    if (ec) return fail("failed to read folder entry: " + platform::error_text(ec));
    newest = std::max(newest, written);
  }
  return newest;
}

Result<Json> read_crash_json(const UploadRun& run, const fs::path& folder) {
  auto path = folder / CRASH_JSON;
  auto resolved = resolve_report_file(path, folder, run.crash_dir);
  if (!resolved) {
    std::error_code ec;
    return fail(fs::exists(path, ec) ? "crash.json leaves crash report folder"
                                     : "missing crash.json");
  }
  auto identity = platform::file_identity(*resolved);
  if (!identity) return fail(identity.error().with_context("failed to read crash.json: "));
  auto text = platform::read_checked_file(*resolved, *identity, MAX_SMALL_FILE_BYTES,
                                          platform::OtherNames::Refused);
  if (!text) return fail(text.error().with_context("failed to read crash.json: "));
  return parse_report_json(*text, CRASH_JSON);
}

struct KeptFiles {
  std::vector<ReportFile> files;
  std::uint64_t total = 0;
  bool has_minidump = false;
};

// The files the report sends; what is not a regular file inside the folder, or not of a kind
// that is sent, or too large for its kind, is passed over.
Result<KeptFiles> gather_files(const UploadRun& run, const fs::path& folder,
                               const std::vector<directory_entry>& entries) {
  KeptFiles kept;
  for (const auto& entry : entries) {
    auto resolved = resolve_report_file(entry.path(), folder, run.crash_dir);
    if (!resolved) continue;
    auto name = entry_name(entry.path()).text;
    if (text::ascii_iequals(name, FOLDER_MARKER)) continue;
    auto extension = split_name(name).extension;
    auto kind = extension ? file_kind(*extension) : std::nullopt;
    if (!kind) continue;
    std::error_code ec;
    auto size = fs::file_size(*resolved, ec);
    auto identity = platform::file_identity(*resolved);
    if (ec || !identity || size > largest_file(*kind)) continue;
    kept.total = size > UINT64_MAX - kept.total ? UINT64_MAX : kept.total + size;
    if (kept.total > MAX_REPORT_BYTES) return fail("report exceeds total upload size limit");
    if (kind == FileKind::Dmp) kept.has_minidump = true;
    kept.files.push_back({*resolved, *identity, size});
  }
  return kept;
}

}  // namespace

Examined examine_report_folder(const UploadRun& run, const fs::path& folder,
                               const std::string& name) {
  if (exists_unfollowed(folder / FOLDER_MARKER)) return std::nullopt;
  auto entries = ZARN_TRY(list_folder(folder));
  if (still_being_written(entries)) return std::nullopt;
  auto newest = ZARN_TRY(newest_write(folder, entries));
  if (!settled(run, newest)) return std::nullopt;
  auto metadata = ZARN_TRY(read_crash_json(run, folder));
  if (!has_exception_metadata(metadata)) return fail("missing exception metadata");
  auto kept = ZARN_TRY(gather_files(run, folder, entries));
  if (!minidump_succeeded(metadata) && !kept.has_minidump)
    return fail("missing minidump file or successful minidump_status");
  if (kept.files.empty()) return fail("no supported files to upload");
  return PendingCrashReport{folder / FOLDER_MARKER, folder,    name, std::move(kept.files),
                            std::move(metadata),    kept.total};
}

bool minidump_succeeded(const Json& metadata) {
  auto status = find_json_text(metadata, {"minidump_status", "minidumpStatus"});
  return status &&
         (text::ascii_iequals(*status, "succeeded") || text::ascii_iequals(*status, "success"));
}

}  // namespace zarn::crash_upload
