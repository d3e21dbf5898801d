#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "self_update/self_update_restart.hpp"
#include "support/temp_dir.hpp"

namespace zarn {
namespace {

const std::string HASH_UPPER = "0123456789ABCDEF0123456789ABCDEF01234567";
const std::string HASH = "0123456789abcdef0123456789abcdef01234567";

struct ParseCase {
  const char* name;
  std::string value;
  std::optional<SelfUpdateRestart> expected;
};

TEST(SelfUpdateRestart, ParsesTheVariableValue) {
  const ParseCase cases[] = {
      {"blank", " \t\n ", std::nullopt},
      {"empty", "", std::nullopt},
      {"not UTF-8", HASH + ":\xff\xfe", std::nullopt},
      {"upper-case hash and pid", HASH_UPPER + ":1234", SelfUpdateRestart{HASH, 1234}},
      {"white space around both parts", "  " + HASH + " :  1234\n", SelfUpdateRestart{HASH, 1234}},
      {"Unicode white space", "\u00a0" + HASH + ":1234\u3000", SelfUpdateRestart{HASH, 1234}},
      {"short hash", "abc123:1234", SelfUpdateRestart{std::nullopt, 1234}},
      {"hash with a non-hex letter", std::string(39, 'a') + "g:1234",
       SelfUpdateRestart{std::nullopt, 1234}},
      {"pid 0", HASH + ":0", SelfUpdateRestart{HASH, std::nullopt}},
      {"pid letters", HASH + ":abc", SelfUpdateRestart{HASH, std::nullopt}},
      {"no colon", HASH, SelfUpdateRestart{HASH, std::nullopt}},
      {"empty pid", HASH + ":", SelfUpdateRestart{HASH, std::nullopt}},
      {"second colon", HASH + ":12:34", SelfUpdateRestart{HASH, std::nullopt}},
      {"plus sign", HASH + ":+42", SelfUpdateRestart{HASH, 42}},
      {"minus sign", HASH + ":-42", SelfUpdateRestart{HASH, std::nullopt}},
      {"largest pid", HASH + ":4294967295", SelfUpdateRestart{HASH, 4294967295u}},
      {"pid past 32 bits", HASH + ":4294967296", SelfUpdateRestart{HASH, std::nullopt}},
      {"only a colon", ":", SelfUpdateRestart{std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_self_update_restart(c.value), c.expected) << c.name;
  }
}

class SelfUpdateVariable : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv(SELF_UPDATED_VARIABLE.data()); }
  static void set(const std::string& value) {
    ::setenv(SELF_UPDATED_VARIABLE.data(), value.c_str(), 1);
  }
  static bool present() { return std::getenv(SELF_UPDATED_VARIABLE.data()) != nullptr; }
};

TEST_F(SelfUpdateVariable, AbsentGivesNoRecord) {
  ::unsetenv(SELF_UPDATED_VARIABLE.data());
  auto read = read_self_update_restart();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
}

TEST_F(SelfUpdateVariable, BlankGivesNoRecordAndStaysInTheEnvironment) {
  set("   ");
  auto read = read_self_update_restart();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(present());
}

TEST_F(SelfUpdateVariable, ARecordIsReadAndTheVariableRemoved) {
  set("not-a-hash:1234");
  auto read = read_self_update_restart();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (SelfUpdateRestart{std::nullopt, 1234}));
  EXPECT_FALSE(present());
}

TEST(SelfUpdateRestartCell, IsSetOnceAndKeepsItsFirstValue) {
  EXPECT_FALSE(started_by_updater());
  EXPECT_TRUE(set_self_update_restart(SelfUpdateRestart{HASH, 7}));
  EXPECT_FALSE(set_self_update_restart(std::nullopt));
  ASSERT_TRUE(started_by_updater());
  EXPECT_EQ(self_update_restart()->old_pid, 7u);
}

TEST(UpdateLeftovers, RemovesOnlyFilesNamedLikeALeftover) {
  test::TempDir dir;
  const auto exe = dir / "Launcher.EXE";
  for (const char* name :
       {"Launcher.EXE", "launcher.exe.old", "LAUNCHER.EXE.OLD-7", "launcher.exe.old-",
        "launcher.exe.older", "launcher.exe", "other.exe.old", "launcher.exe.old.bak"}) {
    dir.write(name, "x");
  }
  std::filesystem::create_directory(dir / "launcher.exe.old-folder");
  dir.write("launcher.exe.old-folder/inside", "kept");

  remove_update_leftovers(exe);

  for (const char* gone : {"launcher.exe.old", "LAUNCHER.EXE.OLD-7", "launcher.exe.old-"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
  }
  for (const char* kept : {"Launcher.EXE", "launcher.exe.older", "launcher.exe", "other.exe.old",
                           "launcher.exe.old.bak", "launcher.exe.old-folder/inside"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
  }
}

TEST(UpdateLeftovers, AMissingFolderChangesNothing) {
  test::TempDir dir;
  remove_update_leftovers(dir / "missing" / "launcher");
  remove_update_leftovers("launcher");
  SUCCEED();
}

}  // namespace
}  // namespace zarn
