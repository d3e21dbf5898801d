#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace zarn::platform {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8, PathTextReplacesWhatIsNotUnicode) {
  EXPECT_EQ(path_to_utf8_lossy("/games/Zarn"), "/games/Zarn");
  EXPECT_EQ(path_to_utf8_lossy("/games/\xFFZarn"), "/games/" + R + "Zarn");
}

}  // namespace
}  // namespace zarn::platform
