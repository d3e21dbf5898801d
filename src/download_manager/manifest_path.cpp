#include "download_manager/manifest_path.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/unicode_text.hpp"
#include "platform/http/http.hpp"

namespace zarn::download_manager {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool only_dots_and_blanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || c == ' '; });
}

// Calls `visit` with each name of a path between its separators, empty and "." ones dropped,
// until it answers false.
template <class Visit>
void each_name(std::string_view path, Visit&& visit) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view name = path.substr(start, end - start);
    if (!name.empty() && name != "." && !visit(name)) return;
    start = end + 1;
  }
}

// A name as Windows tells names apart: without the dots and blanks it trims from the end, in
// lower case. Not empty for a name that is not of dots and blanks only.
std::string folded_name(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return text::unicode_lower(name);
}

// Whether two entries of one file say the same of it: then they are one entry.
bool agree(const GameFile& a, const GameFile& b) {
  return a.sha1 == b.sha1 && a.size == b.size && a.required == b.required &&
         a.optional == b.optional && a.split_parts == b.split_parts &&
         a.verify_mode == b.verify_mode && a.build == b.build;
}

// Calls `repeat` with each entry that names a file an earlier entry named, and that earlier
// entry, until it answers false.
template <class Repeat>
void each_repeat(const std::vector<GameFile>& files, Repeat&& repeat) {
  std::unordered_map<std::string, const GameFile*> first;
  first.reserve(files.size());
  for (const auto& entry : files) {
    auto file = named_file(entry.path);
    if (!file) continue;
    auto [earlier, added] = first.try_emplace(std::move(*file), &entry);
    if (!added && !repeat(entry, *earlier->second)) return;
  }
}

}  // namespace

std::optional<std::string_view> path_refusal(std::string_view path) {
  if (path.empty()) return "the path is empty";
  if (path.find('\0') != std::string_view::npos) return "the path holds a NUL character";
  if (is_separator(path.front())) return "the path is absolute";
  if (path.find(':') != std::string_view::npos) return "the path holds \":\"";
  if (is_separator(path.back())) return "the path ends in a separator";
  std::optional<std::string_view> first;
  std::optional<std::string_view> refusal;
  each_name(path, [&](std::string_view name) {
    if (!first) first = name;
    if (name == "..") {
      refusal = "the path leaves the game folder";
    } else if (only_dots_and_blanks(name)) {
      refusal = "the path has a name of dots and blanks only";
    }
    return !refusal;
  });
  if (!first) return "the path names no file";
  if (refusal) return refusal;
  // Windows folder names ignore letter case and the dots and blanks at their end, so any
  // such spelling of the staging folder is it.
  if (folded_name(*first) == STAGING_FOLDER)
    return "the path lies in the launcher's download folder";
  return std::nullopt;
}

std::optional<std::vector<std::string>> game_path_segments(std::string_view path) {
  if (path_refusal(path)) return std::nullopt;
  std::vector<std::string> segments;
  each_name(path, [&](std::string_view name) {
    segments.emplace_back(name);
    return true;
  });
  return segments;
}

bool names_file_in_game_folder(std::string_view manifest_path) {
  return !path_refusal(manifest_path).has_value();
}

std::optional<std::string> game_file_native_path(const GameFolder& game_folder,
                                                 std::string_view manifest_path) {
  if (path_refusal(manifest_path)) return std::nullopt;
  constexpr auto NATIVE = static_cast<char>(std::filesystem::path::preferred_separator);
  std::string joined = game_folder.text();
  each_name(manifest_path, [&](std::string_view name) {
    if (!joined.empty() && joined.back() != '/' && joined.back() != NATIVE) joined += NATIVE;
    joined.append(name);
    return true;
  });
  return joined;
}

std::optional<std::filesystem::path> game_file_location(const GameFolder& game_folder,
                                                        std::string_view manifest_path) {
  // The text is joined first and parsed once: a path extended name by name parses itself
  // again at every step, which a check of many thousand entries feels.
  auto joined = game_file_native_path(game_folder, manifest_path);
  if (!joined) return std::nullopt;
  return std::filesystem::path(std::move(*joined));
}

std::string refused_entry(std::string_view manifest_path, std::string_view reason) {
  return fmt::format("Refused manifest entry {}: {}", manifest_path, reason);
}

std::optional<std::string> named_file(std::string_view manifest_path) {
  if (path_refusal(manifest_path)) return std::nullopt;
  std::string key;
  each_name(manifest_path, [&](std::string_view name) {
    if (!key.empty()) key += '/';
    key += folded_name(name);
    return true;
  });
  return key;
}

std::optional<std::string> repeated_file(const std::vector<GameFile>& files) {
  std::optional<std::string> refusal;
  each_repeat(files, [&](const GameFile& entry, const GameFile& earlier) {
    if (agree(entry, earlier)) return true;
    refusal =
        earlier.path == entry.path
            ? refused_entry(entry.path, "the path is listed twice")
            : refused_entry(entry.path, fmt::format("it names the same file as {}", earlier.path));
    return false;
  });
  return refusal;
}

std::vector<GameFile> without_repeats(std::vector<GameFile> files) {
  std::unordered_set<const GameFile*> repeats;
  each_repeat(files, [&](const GameFile& entry, const GameFile& earlier) {
    if (agree(entry, earlier)) repeats.insert(&entry);
    return true;
  });
  if (repeats.empty()) return files;
  std::vector<GameFile> kept;
  kept.reserve(files.size() - repeats.size());
  for (auto& entry : files)
    if (!repeats.contains(&entry)) kept.push_back(std::move(entry));
  return kept;
}

std::optional<std::string> object_address(std::string_view base, std::string_view sha1,
                                          std::string_view manifest_path) {
  if (path_refusal(manifest_path)) return std::nullopt;
  std::string url(base);
  url += "/.objects/sha1/";
  url += http::encode_path_segment(sha1);
  url += '/';
  // The mirror's object tree holds folders, whichever separator the manifest wrote.
  std::size_t start = 0;
  for (;;) {
    std::size_t separator = manifest_path.find_first_of("/\\", start);
    url += http::encode_path_segment(manifest_path.substr(start, separator - start));
    if (separator == std::string_view::npos) break;
    url += '/';
    start = separator + 1;
  }
  return url;
}

}  // namespace zarn::download_manager
