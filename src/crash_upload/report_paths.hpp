#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

// Paths and names inside the crash-report folder. Every path a report uses is resolved with
// links followed and must stay inside the canonical crash_reports folder.
namespace zarn::crash_upload {

namespace fs = std::filesystem;

inline constexpr std::string_view CRASH_REPORTS = "crash_reports";
inline constexpr std::string_view FOLDER_MARKER = "uploaded.json";
inline constexpr std::string_view FLAT_MARKER_SUFFIX = ".uploaded.json";
inline constexpr std::string_view STATE_FILE = ".crash_upload_state.json";
inline constexpr std::string_view CRASH_JSON = "crash.json";

// Markers, the state file and crash metadata are small; nothing larger is read.
inline constexpr std::uint64_t MAX_SMALL_FILE_BYTES = 2'097'152;
inline constexpr std::uint64_t MAX_REPORT_BYTES = 314'572'800;

enum class FileKind { Dmp, Json, Txt };

// The kind of a file sent with a report, by its extension in any case; none for the rest.
std::optional<FileKind> file_kind(std::string_view extension);
std::uint64_t largest_file(FileKind kind);
std::string_view content_type_of(std::string_view file_name);

// A name split at its last dot, unless that dot is its first character or it has none.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
NameParts split_name(std::string_view name);

// The name of a path's last component as text; `valid` tells whether it was valid Unicode.
struct EntryName {
  std::string text;
  bool valid = true;
};
EntryName entry_name(const fs::path& path);

[[nodiscard]] Result<fs::path> resolve_report_path(const fs::path& path, const fs::path& crash_dir);
// A report file: resolved as above, a regular file with no other name, directly in `folder`.
[[nodiscard]] Result<fs::path> resolve_report_file(const fs::path& path, const fs::path& folder,
                                                   const fs::path& crash_dir);
bool same_path_ignoring_case(const fs::path& a, const fs::path& b);

// Whether the path's status can be read without following a link.
bool exists_unfollowed(const fs::path& path);
// Whether the path is a symbolic link (what the system treats as a name surrogate).
bool is_link(const fs::path& path);

}  // namespace zarn::crash_upload
