#include "common/unicode_text.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace zarn::text {
namespace {

TEST(Utf8Decode, MalformedSequencesAreRefusedOrReplacedByteByByte) {
  const struct {
    std::string input;
    bool valid;
    std::u32string lossy;
  } cases[] = {
      {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, U"A\u00E9\u20AC\U0001F600"},
      {"\xC0\xAF", false, U"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xED\xA0\x80", false, U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82", false, U"\uFFFD\uFFFD"},                      // cut short
      {"\x80x", false, U"\uFFFDx"},                              // a lone continuation byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    bool valid = true;
    for (std::size_t pos = 0; pos < c.input.size();) {
      const std::size_t before = pos;
      if (!decode_utf8_at(c.input, pos)) {
        EXPECT_EQ(pos, before);
        valid = false;
        break;
      }
    }
    EXPECT_EQ(valid, c.valid);
    std::u32string lossy;
    std::string round_trip;
    for (std::size_t pos = 0; pos < c.input.size();) {
      char32_t ch = decode_utf8_lossy_at(c.input, pos);
      lossy += ch;
      append_utf8(round_trip, ch);
    }
    EXPECT_EQ(lossy, c.lossy);
    if (c.valid) {
      EXPECT_EQ(round_trip, c.input);
    }
  }
}

TEST(Utf8Text, TrimAndLowerCase) {
  const struct {
    std::string input;
    std::string trimmed;
  } trims[] = {
      {" \t\r\nabc\n", "abc"},
      {"\xE3\x80\x80\xC2\xA0"
       "a b\xE2\x80\xA8",
       "a b"},                             // ideographic, no-break, line separator
      {"\xC2\xA0\xFF \xC2\xA0", "\xFF"},   // a malformed byte counts as text
      {" \xE2\x80\x8B ", "\xE2\x80\x8B"},  // zero width space is no white space
      {"\xE3\x80\x80 ", ""},
      {"", ""},
  };
  for (const auto& c : trims) EXPECT_EQ(trim_white_space(c.input), c.trimmed) << c.input;

  EXPECT_EQ(ascii_lower("C:\\Zarn\\\xC3\x84.EXE"), "c:\\zarn\\\xC3\x84.exe");
  EXPECT_EQ(unicode_lower("C:\\Zarn\\\xC3\x84\xCE\xA3.EXE"), "c:\\zarn\\\xC3\xA4\xCF\x83.exe");
  EXPECT_EQ(unicode_lower("A\xFF"
                          "B"),
            "a\xFF"
            "b");
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8, ValidityAndReplacement) {
  const Utf8Case cases[] = {
      {"ascii", "abc", true, "abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", false, "a" + R + "z"},
      {"overlong encoding", "\xC0\xAF", false, R + R},
      {"surrogate", "\xED\xA0\x80", false, R + R + R},
      {"cut-short sequence is one replacement", "\xE2\x82z", false, R + "z"},
      {"cut short at the end", "ok\xF0\x9F\x98", false, "ok" + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
      {"byte never used", "\xFF", false, R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.name;
  }
}

// Code units as the bytes a UTF-16LE reader takes in, low byte first.
std::string units(std::initializer_list<char16_t> code_units) {
  std::string out;
  for (char16_t u : code_units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST(Utf16le, EncodesEveryPlaneAndReplacesWhatIsNotUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    std::string utf16le;
  } cases[] = {
      {"empty", "", ""},
      {"ascii and a NUL", std::string("a\0z", 3), units({u'a', 0, u'z'})},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", units({0x00E9, 0x20AC})},
      {"last of the basic plane", "\xEF\xBF\xBF", units({0xFFFF})},
      {"first above it is a pair", "\xF0\x90\x80\x80", units({0xD800, 0xDC00})},
      {"a pair", "\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
      {"last scalar value", "\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
      {"cut-short sequence is one replacement", "\xE2\x82z", units({0xFFFD, u'z'})},
      {"surrogate in UTF-8", "\xED\xA0\x80", units({0xFFFD, 0xFFFD, 0xFFFD})},
      {"byte never used", "\xFF", units({0xFFFD})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16le_lossy(c.bytes), c.utf16le) << c.name;
    EXPECT_EQ(utf16le_lossy(c.bytes), utf16le_lossy(utf8_lossy(c.bytes))) << c.name;
  }
}

}  // namespace
}  // namespace zarn::text
