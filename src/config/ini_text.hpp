#pragma once

// The INI text shared by every reader and writer of the game's config.ini: bytes to text and
// back, lines to `IniEntry` records, lookups, and how a value reads as a number or a boolean.
// Plain functions without state; any number of them may run at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zarn::config {

// The UTF-8 byte order mark a config.ini may begin with.
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";

inline constexpr std::string_view UTF16_REFUSAL =
    "config.ini is UTF-16 text; the launcher does not rewrite it";

enum class IniEncoding { Utf8, SingleByte };

// Text is held as UTF-8 whatever the file's encoding; a leading U+FEFF stays in it.
struct DecodedText {
  std::string text;
  IniEncoding encoding = IniEncoding::Utf8;
};

// Valid UTF-8 stays UTF-8; anything else is read one character per byte (ISO 8859-1). Bytes
// that begin with a UTF-16 byte-order mark are refused with UTF16_REFUSAL.
[[nodiscard]] Result<DecodedText> decode_ini_text(std::string_view bytes);

// The bytes to store; the single-byte encoding writes "?" for characters above U+00FF.
std::string encode_ini_text(std::string_view text, IniEncoding encoding);

// A section name, held once for every entry under its header rather than once per entry.
class IniSection {
 public:
  IniSection() = default;
  IniSection(std::string name) : name_(std::make_shared<const std::string>(std::move(name))) {}
  IniSection(const char* name) : IniSection(std::string(name)) {}
  operator std::string_view() const {
    return name_ ? std::string_view(*name_) : std::string_view();
  }
  friend bool operator==(const IniSection& a, const IniSection& b) {
    return std::string_view(a) == std::string_view(b);
  }

 private:
  std::shared_ptr<const std::string> name_;
};

struct IniEntry {
  IniSection section;
  std::string key;
  std::string value;
  bool operator==(const IniEntry&) const = default;
};

using IniEntries = std::vector<IniEntry>;

// The entries of a decoded text in file order (one leading U+FEFF is ignored).
IniEntries parse_ini_text(std::string_view text);

// Absent (std::nullopt) when the file does not exist; other failures give
// "Failed to load config file: " and the system's text, or UTF16_REFUSAL as it stands.
[[nodiscard]] Result<std::optional<IniEntries>> parse_ini_file(const std::filesystem::path& path);

// The section name of a trimmed line that is a header ("[name]", name trimmed), else nothing.
std::optional<std::string> parse_ini_section_header(std::string_view trimmed_line);

// The value of the first entry whose section and key match, ASCII letters compared without case.
std::optional<std::string> ini_lookup(const IniEntries& entries, std::string_view section,
                                      std::string_view key);

// `fallback` when the key is absent, otherwise true exactly for "true" in any letter case.
bool ini_bool(const IniEntries& entries, std::string_view section, std::string_view key,
              bool fallback);

// An unsigned value of section `general`, or of the lines outside any section when `general`
// has no such key. Nothing when absent or unreadable.
std::optional<std::uint32_t> ini_general_int(const IniEntries& entries, std::string_view key);

// How a value reads by type; nothing when the text does not read.
std::optional<std::uint32_t> read_ini_u32(std::string_view text);
std::optional<std::int32_t> read_ini_i32(std::string_view text);
std::optional<float> read_ini_f32(std::string_view text);

// Building blocks the rewrites share with the reader.
// Lines split at line feeds; a carriage return before the line feed belongs to the line end.
std::vector<std::string_view> split_ini_lines(std::string_view text);
// Trims all Unicode white space at both ends.
std::string_view trim_ini(std::string_view text);
// Removes one leading U+FEFF; tells whether there was one.
bool strip_byte_order_mark(std::string_view& text);

}  // namespace zarn::config
