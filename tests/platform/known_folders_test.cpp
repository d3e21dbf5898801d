#include "platform/known_folders.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "support/user_data_folders.hpp"

namespace zarn::platform {
namespace {

struct FolderCase {
  const char* name;
  const char* xdg_config;  // nullptr: unset
  const char* xdg_data;
  const char* home;
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> local;
};

void set_or_unset(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST(KnownFolders, FollowTheBaseDirectoryVariables) {
  test::UserDataFolders guard;
  const FolderCase cases[] = {
      {"both set", "/cfg", "/data", "/home/p", "/cfg", "/data"},
      {"only home", nullptr, nullptr, "/home/p", "/home/p/.config", "/home/p/.local/share"},
      {"empty values fall back to home", "", "", "/home/p", "/home/p/.config",
       "/home/p/.local/share"},
      {"relative values are ignored", "cfg", "data", "/home/p", "/home/p/.config",
       "/home/p/.local/share"},
      {"nothing known", nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
      {"relative home is no home", nullptr, nullptr, "home", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    set_or_unset("XDG_CONFIG_HOME", c.xdg_config);
    set_or_unset("XDG_DATA_HOME", c.xdg_data);
    set_or_unset("HOME", c.home);
    EXPECT_EQ(known_folder(KnownFolder::RoamingAppData), c.roaming) << c.name;
    EXPECT_EQ(known_folder(KnownFolder::LocalAppData), c.local) << c.name;
    auto launcher = launcher_data_folder(KnownFolder::RoamingAppData);
    EXPECT_EQ(launcher, c.roaming ? std::optional(*c.roaming / "ZarnLauncher") : std::nullopt)
        << c.name;
  }
}

// The home the password database names for the account the test runs as.
std::filesystem::path home_in_password_database() {
  const passwd* entry = ::getpwuid(::geteuid());
  EXPECT_NE(entry, nullptr);
  return entry != nullptr ? entry->pw_dir : "";
}

TEST(AccountHome, IsHomeWhenAbsoluteOtherwiseThePasswordDatabases) {
  test::UserDataFolders guard;
  const auto recorded = home_in_password_database();
  ASSERT_TRUE(recorded.is_absolute()) << recorded;
  const std::pair<const char*, std::filesystem::path> cases[] = {
      {"/home/p", "/home/p"}, {nullptr, recorded}, {"", recorded}, {"home", recorded}};
  for (const auto& [home, expected] : cases) {
    set_or_unset("HOME", home);
    EXPECT_EQ(account_home(), expected) << (home ? home : "(unset)");
  }
}

// Without HOME the web view's storage once went to /tmp/.local/share and /tmp/.cache, folders
// that another account of the machine can make first and own.
TEST(WebViewStorage, LivesBelowTheAccountsHomeAndNeverInAFolderOfAll) {
  test::UserDataFolders guard;
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("HOME", "/home/p", 1);
  auto below_home = web_view_storage();
  ASSERT_TRUE(below_home) << below_home.error();
  EXPECT_EQ(below_home->data, "/home/p/.local/share/ZarnLauncher/webview");
  EXPECT_EQ(below_home->cache, "/home/p/.cache/ZarnLauncher/webview");

  const auto recorded = home_in_password_database();
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
    SCOPED_TRACE(home ? home : "(unset)");
    set_or_unset("HOME", home);
    auto storage = web_view_storage();
    ASSERT_TRUE(storage) << storage.error();
    EXPECT_EQ(storage->data, recorded / ".local/share/ZarnLauncher/webview");
    EXPECT_EQ(storage->cache, recorded / ".cache/ZarnLauncher/webview");
    EXPECT_FALSE(storage->data.string().starts_with("/tmp/")) << storage->data;
  }

  // The base directory variables win when absolute, and need no home then.
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("XDG_CACHE_HOME", "/cache", 1);
  auto chosen = web_view_storage(std::nullopt);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->data, "/data/ZarnLauncher/webview");
  EXPECT_EQ(chosen->cache, "/cache/ZarnLauncher/webview");

  // No home where one is needed: no folder at all, and a text that says why.
  ::setenv("XDG_CACHE_HOME", "cache", 1);
  auto none = web_view_storage(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "the web view has no folder of its own to keep its storage in: HOME is not an absolute "
            "path and the password database names no home folder for this account; set HOME to "
            "the account's home folder");
}

}  // namespace
}  // namespace zarn::platform
