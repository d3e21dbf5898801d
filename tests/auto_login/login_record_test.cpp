#include "auto_login/login_record.hpp"

#include <gtest/gtest.h>

#include "auto_login/login_keys.hpp"

namespace zarn::auto_login {
namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(LoginKeys, HaveTheLengthsTheFilesWereMadeWith) {
  EXPECT_EQ(AUTO_LOGIN_KEY.size(), 20u);
  EXPECT_EQ(SAVED_LOGIN_KEY.size(), 21u);
  for (auto key : {AUTO_LOGIN_KEY, SAVED_LOGIN_KEY})
    for (char c : key) EXPECT_TRUE(c > ' ' && c <= '~') << static_cast<int>(c);
}

TEST(Scrambling, XorsEveryByteWithTheKeyRepeated) {
  const Bytes plain = {0x00, 0x01, 0x41, 0xFF, 0x10};
  EXPECT_EQ(xor_with_key(plain, "KJ"), (Bytes{0x4B, 0x4B, 0x0A, 0xB5, 0x5B}));
  EXPECT_EQ(xor_with_key(xor_with_key(plain, "KJ"), "KJ"), plain);
  EXPECT_EQ(scramble_saved_login(scramble_saved_login(plain)), plain);
  EXPECT_EQ(scramble_saved_login(Bytes(21, 0)), bytes(SAVED_LOGIN_KEY));
  EXPECT_EQ(scramble_auto_login(Bytes(20, 0)), bytes(AUTO_LOGIN_KEY));
}

TEST(SavedLoginRecord, LengthPrefixedUserNameAndPassword) {
  EXPECT_EQ(*saved_login_record("ab", SecretText("cde")),
            (Bytes{0x02, 'a', 'b', 0x03, 'c', 'd', 'e'}));
  EXPECT_EQ(*saved_login_record("", SecretText("")), (Bytes{0x00, 0x00}));
  EXPECT_EQ(saved_login_record(std::string(255, 'u'), SecretText("p"))->size(), 258u);
  EXPECT_EQ(saved_login_record(std::string(256, 'u'), SecretText("p")).error(),
            "Username or password too long");
  EXPECT_EQ(saved_login_record("u", SecretText(std::string(256, 'p'))).error(),
            "Username or password too long");
  // The limit counts bytes: 128 two-byte letters are 256 bytes.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(saved_login_record(wide, SecretText("p")).error(), "Username or password too long");
}

TEST(AutoLoginRecord, OptionalPartsFollowTheFlagByte) {
  const Bytes creds = {0x02, 'a', 'b', 0x03, 'c', 'd', 'e'};
  const SecretText CDE("cde");
  auto with = [&](Bytes tail) {
    Bytes all = creds;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* name;
    AutoLogin login;
    Bytes expected;
  };
  const Case cases[] = {
      {"credentials only", {"ab", CDE, {}, {}, {}}, creds},
      {"character without name", {"ab", CDE, 7, {}, {}}, with({1, 0x07, 0, 0, 0, 0})},
      {"character with name", {"ab", CDE, 258, "Bo", {}}, with({1, 0x02, 0x01, 0, 0, 2, 'B', 'o'})},
      {"negative id in two's complement",
       {"ab", CDE, -2, {}, {}},
       with({1, 0xFE, 0xFF, 0xFF, 0xFF, 0})},
      {"channel 10", {"ab", CDE, {}, {}, 10u}, with({2, 10})},
      {"channel 1", {"ab", CDE, {}, {}, 1u}, with({2, 1})},
      {"channel 11 is absent", {"ab", CDE, {}, {}, 11u}, creds},
      {"channel 0 is absent", {"ab", CDE, {}, {}, 0u}, creds},
      {"character then channel", {"ab", CDE, 7, "X", 3u}, with({3, 7, 0, 0, 0, 1, 'X', 3})},
      {"name without character is ignored", {"ab", CDE, {}, "X", 3u}, with({2, 3})},
  };
  for (const auto& c : cases) {
    auto record = auto_login_record(c.login);
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(*record, c.expected) << c.name;
  }
}

TEST(AutoLoginRecord, LengthLimits) {
  const SecretText P("p");
  EXPECT_EQ(auto_login_record({std::string(256, 'u'), P, {}, {}, {}}).error(),
            "Username or password too long");
  EXPECT_EQ(auto_login_record({"u", P, 1, std::string(256, 'n'), {}}).error(),
            "Character name too long");
  EXPECT_TRUE(auto_login_record({"u", P, 1, std::string(255, 'n'), {}}));
  EXPECT_TRUE(auto_login_record({"u", P, {}, std::string(300, 'n'), {}}))
      << "an ignored name is not checked";
}

TEST(SavedLoginReaders, CutShortRecordsGiveNothing) {
  struct Case {
    const char* name;
    Bytes record;
    std::optional<std::string> username;
    std::optional<std::pair<std::string, std::string>> credentials;
    bool fills;
  };
  const Case cases[] = {
      {"whole",
       {2, 'a', 'b', 3, 'c', 'd', 'e'},
       "ab",
       std::pair<std::string, std::string>("ab", "cde"),
       true},
      {"bytes after the password",
       {2, 'a', 'b', 1, 'c', 'x'},
       "ab",
       std::pair<std::string, std::string>("ab", "c"),
       false},
      {"empty", {}, std::nullopt, std::nullopt, false},
      {"first byte larger than the rest", {9, 'a', 'b'}, std::nullopt, std::nullopt, false},
      {"no password length", {2, 'a', 'b'}, "ab", std::nullopt, false},
      {"password cut short", {2, 'a', 'b', 5, 'c'}, "ab", std::nullopt, false},
      {"empty texts", {0, 0}, "", std::pair<std::string, std::string>("", ""), true},
      {"ill-formed UTF-8",
       {1, 0xFF, 1, 'p'},
       "\xEF\xBF\xBD",
       std::pair<std::string, std::string>("\xEF\xBF\xBD", "p"),
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_username(c.record), c.username) << c.name;
    EXPECT_EQ(record_credentials(c.record), c.credentials) << c.name;
    EXPECT_EQ(record_lengths_fill(c.record), c.fills) << c.name;
  }
}

}  // namespace
}  // namespace zarn::auto_login
