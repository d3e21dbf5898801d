#include "crash_upload/report_paths.hpp"

#include <algorithm>
#include <system_error>

#include "common/unicode_text.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace zarn::crash_upload {
namespace {

bool lies_inside(const fs::path& path, const fs::path& folder) {
  auto [folder_end, path_at] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

}  // namespace

std::optional<FileKind> file_kind(std::string_view extension) {
  auto lower = text::ascii_lower(extension);
  if (lower == "dmp") return FileKind::Dmp;
  if (lower == "json") return FileKind::Json;
  if (lower == "txt") return FileKind::Txt;
  return std::nullopt;
}

std::uint64_t largest_file(FileKind kind) {
  switch (kind) {
    case FileKind::Dmp:
      return 268'435'456;
    case FileKind::Json:
      return 2'097'152;
    case FileKind::Txt:
      return 4'194'304;
  }
  return 0;
}

std::string_view content_type_of(std::string_view file_name) {
  auto extension = split_name(file_name).extension;
  auto kind = extension ? file_kind(*extension) : std::nullopt;
  if (kind == FileKind::Json) return "application/json";
  if (kind == FileKind::Txt) return "text/plain";
  return "application/octet-stream";
}

NameParts split_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

EntryName entry_name(const fs::path& path) {
  std::string raw = path.filename().native();
  bool valid = text::is_valid_utf8(raw);
  return {valid ? raw : platform::path_to_utf8_lossy(path.filename()), valid};
}

Result<fs::path> resolve_report_path(const fs::path& path, const fs::path& crash_dir) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  if (ec) return fail("failed to resolve report path: " + platform::error_text(ec));
  if (!lies_inside(canonical, crash_dir)) return fail("report path leaves crash_reports directory");
  return canonical;
}

Result<fs::path> resolve_report_file(const fs::path& path, const fs::path& folder,
                                     const fs::path& crash_dir) {
  auto resolved = ZARN_TRY(resolve_report_path(path, crash_dir));
  std::error_code ec;
  if (!fs::is_regular_file(resolved, ec)) return fail("not a file");
  // A second name may be a hard link to any file of the player's, from anywhere on the same
  // disk: such a file is treated as a link that leaves the folder.
  if (auto names = fs::hard_link_count(resolved, ec); ec || names != 1)
    return fail("report file has more than one name");
  if (!same_path_ignoring_case(resolved.parent_path(), folder))
    return fail("report file leaves its crash report folder");
  return resolved;
}

bool same_path_ignoring_case(const fs::path& a, const fs::path& b) {
  return text::ascii_iequals(platform::path_to_utf8_lossy(a), platform::path_to_utf8_lossy(b));
}

bool exists_unfollowed(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

}  // namespace zarn::crash_upload
