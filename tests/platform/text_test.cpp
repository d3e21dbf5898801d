#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace zarn::platform {
namespace {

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

TEST(Utf8, PathTextReplacesWhatIsNotUnicode) {
  EXPECT_EQ(path_to_utf8_lossy("/games/Zarn"), "/games/Zarn");
  EXPECT_EQ(path_to_utf8_lossy("/games/\xFFZarn"), "/games/" + R + "Zarn");
}

}  // namespace
}  // namespace zarn::platform
