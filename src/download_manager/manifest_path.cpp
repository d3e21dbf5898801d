#include "download_manager/manifest_path.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>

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

// The first entry of each file, found by the hash of the text naming the file: a table of
// those texts would cost about as much as the manifest's own text. Two texts of one hash are
// told apart by the texts themselves, made again for the earlier entry.
class FirstOfFile {
 public:
  explicit FirstOfFile(std::size_t entries) {
    std::size_t slots = 16;
    while (slots < 2 * entries) slots *= 2;
    slots_.resize(slots);
  }

  // The index of the first entry of the file, whose text `earlier_is_it(index)` compares with
  // it; none, and `index` is that first entry, when no earlier entry names it.
  template <class EarlierIsIt>
  std::optional<std::uint32_t> find_or_add(std::string_view file, std::uint32_t index,
                                           EarlierIsIt&& earlier_is_it) {
    const std::uint64_t hash = std::hash<std::string_view>()(file);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.index_after == 0) {
        slot = {tag, index + 1};
        return std::nullopt;
      }
      if (slot.tag == tag && earlier_is_it(slot.index_after - 1)) return slot.index_after - 1;
    }
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t index_after = 0;  // 0: free
  };
  std::vector<Slot> slots_;
};

// Calls `repeat` with each entry of `each_entry` (calling visit(entry, index) in order until it
// answers false) that names a file an earlier entry named, its index and that earlier entry,
// which `entry_at(index)` gives, until it answers false.
template <class EachEntry, class EntryAt, class Repeat>
void each_repeat(std::size_t count, EachEntry&& each_entry, EntryAt&& entry_at, Repeat&& repeat) {
  FirstOfFile first(count);
  each_entry([&](const GameFile& entry, std::size_t index) {
    auto file = named_file(entry.path);
    if (!file) return true;
    auto earlier =
        first.find_or_add(*file, static_cast<std::uint32_t>(index),
                          [&](std::uint32_t i) { return named_file(entry_at(i).path) == file; });
    return !earlier || repeat(entry, index, entry_at(*earlier));
  });
}

template <class Repeat>
void each_repeat(const std::vector<GameFile>& files, Repeat&& repeat) {
  each_repeat(
      files.size(),
      [&](auto&& visit) {
        for (std::size_t i = 0; i < files.size(); ++i)
          if (!visit(files[i], i)) return;
      },
      [&](std::uint32_t i) -> const GameFile& { return files[i]; }, repeat);
}

template <class Repeat>
void each_repeat(const PackedFiles& files, Repeat&& repeat) {
  std::vector<PackedFiles::Place> places;
  places.reserve(files.size());
  each_repeat(
      files.size(),
      [&](auto&& visit) {
        files.each([&](const GameFile& entry, std::size_t i, PackedFiles::Place place) {
          places.push_back(place);
          return visit(entry, i);
        });
      },
      [&](std::uint32_t i) { return files.at(places[i]); }, repeat);
}

// Why the second entry of a file is refused, when the two do not agree.
template <class Files>
std::optional<std::string> first_repeat(const Files& files) {
  std::optional<std::string> refusal;
  each_repeat(files, [&](const GameFile& entry, std::size_t, const GameFile& earlier) {
    if (agree(entry, earlier)) return true;
    refusal =
        earlier.path == entry.path
            ? refused_entry(entry.path, "the path is listed twice")
            : refused_entry(entry.path, fmt::format("it names the same file as {}", earlier.path));
    return false;
  });
  return refusal;
}

struct Repeats {
  std::vector<bool> of;  // by entry
  std::size_t count = 0;
};

// The entries that repeat an earlier entry of their file and agree with it; none when none do.
template <class Files>
std::optional<Repeats> agreeing_repeats(const Files& files) {
  Repeats repeats;
  each_repeat(files, [&](const GameFile& entry, std::size_t index, const GameFile& earlier) {
    if (agree(entry, earlier)) {
      if (repeats.of.empty()) repeats.of.resize(files.size());
      repeats.of[index] = true;
      ++repeats.count;
    }
    return true;
  });
  if (repeats.count == 0) return std::nullopt;
  return repeats;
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

std::optional<std::string> game_file_inner_path(std::string_view manifest_path) {
  if (path_refusal(manifest_path)) return std::nullopt;
  constexpr auto NATIVE = static_cast<char>(std::filesystem::path::preferred_separator);
  std::string joined;
  each_name(manifest_path, [&](std::string_view name) {
    if (!joined.empty()) joined += NATIVE;
    joined.append(name);
    return true;
  });
  return joined;
}

std::optional<std::string> game_file_native_path(const GameFolder& game_folder,
                                                 std::string_view manifest_path) {
  auto inner = game_file_inner_path(manifest_path);
  if (!inner) return std::nullopt;
  constexpr auto NATIVE = static_cast<char>(std::filesystem::path::preferred_separator);
  std::string joined = game_folder.text();
  if (!joined.empty() && joined.back() != '/' && joined.back() != NATIVE) joined += NATIVE;
  return joined.append(*inner);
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
  return first_repeat(files);
}

std::optional<std::string> repeated_packed_file(const PackedFiles& files) {
  return first_repeat(files);
}

std::vector<GameFile> without_repeats(std::vector<GameFile> files) {
  auto repeats = agreeing_repeats(files);
  if (!repeats) return files;
  std::vector<GameFile> kept;
  kept.reserve(files.size() - repeats->count);
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!repeats->of[i]) kept.push_back(std::move(files[i]));
  return kept;
}

PackedFiles without_packed_repeats(PackedFiles files) {
  auto repeats = agreeing_repeats(files);
  if (!repeats) return files;
  PackedFiles kept;
  files.each([&](const GameFile& entry, std::size_t i, PackedFiles::Place) {
    if (!repeats->of[i]) kept.push_back(entry);
    return true;
  });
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
