#include "download_manager/manifest_path.hpp"

#include <algorithm>

#include "platform/http.hpp"

namespace zarn::download_manager {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool only_dots_and_blanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || c == ' '; });
}

}  // namespace

std::optional<std::vector<std::string>> game_path_segments(std::string_view path) {
  if (path.empty() || is_separator(path.front()) || is_separator(path.back())) return std::nullopt;
  if (path.find('\0') != std::string_view::npos || path.find(':') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view name = path.substr(start, end - start);
    if (!name.empty() && name != ".") {
      if (only_dots_and_blanks(name)) return std::nullopt;
      segments.emplace_back(name);
    }
    start = end + 1;
  }
  if (segments.empty()) return std::nullopt;
  return segments;
}

bool names_file_in_game_folder(std::string_view manifest_path) {
  return game_path_segments(manifest_path).has_value();
}

std::optional<std::filesystem::path> game_file_location(const GameFolder& game_folder,
                                                        std::string_view manifest_path) {
  auto segments = game_path_segments(manifest_path);
  if (!segments) return std::nullopt;
  std::filesystem::path out = game_folder.path();
  for (const auto& s : *segments) out /= s;
  return out;
}

std::optional<std::string> object_address(std::string_view base, std::string_view sha1,
                                          std::string_view manifest_path) {
  auto segments = game_path_segments(manifest_path);
  if (!segments) return std::nullopt;
  std::string url(base);
  url += "/.objects/sha1/";
  url += http::encode_path_segment(sha1);
  for (const auto& s : *segments) {
    url += '/';
    url += http::encode_path_segment(s);
  }
  return url;
}

}  // namespace zarn::download_manager
