#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"

namespace zarn::download_manager {

// The three records read as the mirror's manifest has always been read: members in document
// order, then the missing ones, or an array of the leading values.
inline constexpr json::Rules MANIFEST_RULES = {.order = json::ErrorOrder::Document,
                                               .arrays = json::Arrays::LeadingValues};

struct SplitPart {
  std::uint32_t part_number = 0;
  std::uint64_t size = 0;
  std::string sha1;

  bool operator==(const SplitPart&) const = default;

  static constexpr std::string_view RECORD = "SplitPart";
  static constexpr json::Rules RULES = MANIFEST_RULES;
  static constexpr auto fields() {
    using R = SplitPart;
    return std::tuple{json::field("part_number", &R::part_number), json::field("size", &R::size),
                      json::field("sha1", &R::sha1)};
  }
};

struct GameFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha1;
  bool required = false;
  bool optional = false;
  std::optional<std::vector<SplitPart>> split_parts;
  std::optional<std::string> verify_mode;
  std::optional<std::uint64_t> build;

  bool operator==(const GameFile&) const = default;

  static constexpr std::string_view RECORD = "GameFile";
  static constexpr json::Rules RULES = MANIFEST_RULES;
  static constexpr auto fields() {
    using R = GameFile;
    return std::tuple{json::field("path", &R::path),
                      json::field("size", &R::size),
                      json::field("sha1", &R::sha1),
                      json::field("required", &R::required),
                      json::field("optional", &R::optional, json::defaulted),
                      json::field("split_parts", &R::split_parts),
                      json::field("verify_mode", &R::verify_mode),
                      json::field("build", &R::build, json::omit_none)};
  }
};

struct Manifest {
  std::string version;
  std::vector<GameFile> files;

  bool operator==(const Manifest&) const = default;

  static constexpr std::string_view RECORD = "Manifest";
  static constexpr json::Rules RULES = MANIFEST_RULES;
  static constexpr auto fields() {
    using R = Manifest;
    return std::tuple{json::field("version", &R::version), json::field("files", &R::files)};
  }
};

inline constexpr std::string_view LAUNCHER_ENTRY = "zarn-launcher.exe";
inline constexpr std::string_view SIZE_ONLY = "size_only";

// The launcher's own executable, recognised without regard to ASCII case.
bool is_launcher_entry(const GameFile& file);
bool is_size_only(const GameFile& file);

// Readers of the three records, from a JSON object or a positional array, with the JSON
// reader's error texts; one bad entry fails the whole read. A list is named `files` in its
// errors.
[[nodiscard]] Result<Manifest> read_manifest(const Json& value);
[[nodiscard]] Result<GameFile> read_game_file(const Json& value);
[[nodiscard]] Result<std::vector<GameFile>> read_game_file_list(const Json& value);
[[nodiscard]] Result<SplitPart> read_split_part(const Json& value);

// The body of a mirror's manifest.json: exactly one JSON document, strictly read. The records
// are read straight from the text, never from a document of it, which would cost several times
// the text; the text is dropped once they are read.
[[nodiscard]] Result<Manifest> parse_manifest_text(std::string text);

// The written form: every key in field order, `split_parts` and `verify_mode` always
// present (null when none), `build` only when present.
Json to_json(const SplitPart& part);
Json to_json(const GameFile& file);
Json to_json(const Manifest& manifest);
Json to_json(const std::vector<GameFile>& files);

// The same written forms as JSON text, the text that dumping to_json's document gives, written
// entry by entry so that a large manifest is never held as a document beside its records.
[[nodiscard]] Result<std::string> written_text(const Manifest& manifest);
[[nodiscard]] Result<std::string> written_text(const std::vector<GameFile>& files);
// What one entry's written text takes when no string needs an escape, to reserve it at once.
std::size_t written_room(const GameFile& file);
// The written manifest of `version` whose entries `entries` appends, comma-separated, in place
// of its empty list; `entries_room` is what they are expected to take.
[[nodiscard]] Result<std::string> written_manifest(
    std::string version, std::size_t entries_room,
    const std::function<Status(std::string&)>& entries);

}  // namespace zarn::download_manager
