#include "common/secret_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace zarn {
namespace {

TEST(SecretText, PrintsRedactedWhereverItIsFormatted) {
  SecretText password("hunter2");
  std::ostringstream out;
  out << password;
  EXPECT_EQ(out.str(), "<redacted>");
  EXPECT_EQ(fmt::format("login failed for {}", password), "login failed for <redacted>");
  EXPECT_EQ(password.reveal(), "hunter2");
}

TEST(SecretText, KeepsItsTextThroughCopiesMovesAndGrowth) {
  SecretText token;
  EXPECT_TRUE(token.empty());
  EXPECT_EQ(token.reveal(), "");
  // Enough appends to make the buffer grow several times.
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    token.append("abc");
    expected += "abc";
  }
  EXPECT_EQ(token.reveal(), expected);

  SecretText copy = token;
  SecretText moved = std::move(token);
  EXPECT_EQ(copy, moved);
  EXPECT_EQ(moved.reveal(), expected);
  EXPECT_TRUE(token.empty());  // NOLINT(bugprone-use-after-move): a moved-from secret is empty

  copy = SecretText("other");
  EXPECT_EQ(copy.reveal(), "other");
  copy.clear();
  EXPECT_TRUE(copy.empty());
}

TEST(SecretText, TakeWipesTheStringItCameIn) {
  std::string plain = "s3cret";
  const char* storage = plain.data();
  auto secret = SecretText::take(plain);
  EXPECT_EQ(secret.reveal(), "s3cret");
  EXPECT_TRUE(plain.empty());
  // The short string's own buffer still exists; its old bytes are gone.
  EXPECT_EQ(std::string(storage, 6), std::string(6, '\0'));
}

#ifdef ZARN_TEST_BUILD
TEST(SecretText, EveryBufferItLetsGoOfHoldsOnlyZeros) {
  std::vector<std::string> freed;
  set_wiped_buffer_observer_for_tests(
      [&](std::string_view buffer) { freed.emplace_back(buffer); });
  {
    SecretText token("abcdefgh");
    token.append(std::string(64, 'x'));  // grows: the first buffer goes
    SecretText replaced("other");
    replaced = std::move(token);  // the buffer of "other" goes
  }
  set_wiped_buffer_observer_for_tests(nullptr);
  ASSERT_EQ(freed.size(), 3u);
  for (const auto& buffer : freed) EXPECT_EQ(buffer, std::string(buffer.size(), '\0'));
  EXPECT_EQ(freed.back().size(), 72u);
}
#endif

}  // namespace
}  // namespace zarn
