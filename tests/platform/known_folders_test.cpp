#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zarn::platform
