#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 text helpers shared by every module that trims, decodes or case-folds text.
namespace zarn::text {

// Decodes the scalar value at `pos` and moves `pos` behind it. A malformed sequence (overlong
// forms, surrogates and values past U+10FFFF included) gives nothing and leaves `pos` alone.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos);

// As decode_utf8_at, but a malformed sequence gives U+FFFD and moves `pos` by one byte.
char32_t decode_utf8_lossy_at(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8; each maximal ill-formed subsequence becomes one U+FFFD (the Unicode
// practice), so a sequence cut short is one replacement, not one per byte.
std::string utf8_lossy(std::string_view bytes);

// UTF-16LE code units of UTF-8 text, two bytes each, low byte first; what is not UTF-8 is
// replaced as utf8_lossy replaces it.
std::string utf16le_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without Unicode white space at either end; malformed bytes count as text.
std::string_view trim_white_space(std::string_view text);

char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// Lower-cases by the Unicode simple case mapping; malformed bytes pass unchanged.
std::string unicode_lower(std::string_view text);

}  // namespace zarn::text
