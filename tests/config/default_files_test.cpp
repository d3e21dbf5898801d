#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/output.hpp"
#include "config/default_ini_files.hpp"
#include "golden.hpp"
#include "support/temp_dir.hpp"

namespace zarn::config {
namespace {

using test::golden;
using zarn::test::TempDir;

TEST(DefaultIniFiles, TextsAreByteExact) {
  EXPECT_EQ(default_chat_config_ini(), golden("chat_config.ini"));
  EXPECT_EQ(default_map_rendering_settings_ini(), golden("map_rendering_settings.ini"));
  EXPECT_EQ(default_map_rendering_settings_ini().size(), 58u);
}

TEST(DefaultIniFiles, EmptyFolderGetsAllThreeInOrder) {
  TempDir dir;
  out::Capture printed;
  ASSERT_TRUE(ensure_default_ini_files(GameFolder(dir.path().string())));
  EXPECT_EQ(printed.lines(), (std::vector<std::string>{
                                 "Created default config.ini", "Created default chat_config.ini",
                                 "Created default map_rendering_settings.ini"}));
  EXPECT_EQ(dir.read("config.ini"), golden("default_config.ini"));
  EXPECT_EQ(dir.read("chat_config.ini"), golden("chat_config.ini"));
  EXPECT_EQ(dir.read("map_rendering_settings.ini"), golden("map_rendering_settings.ini"));
}

TEST(DefaultIniFiles, ExistingFilesAreNeverChanged) {
  TempDir dir;
  dir.write("config.ini", "");
  dir.write("chat_config.ini", "mine");
  std::filesystem::create_directory(dir / "map_rendering_settings.ini");
  out::Capture printed;
  ASSERT_TRUE(ensure_default_ini_files(GameFolder(dir.path().string())));
  EXPECT_TRUE(printed.lines().empty());
  EXPECT_EQ(dir.read("config.ini"), "");
  EXPECT_EQ(dir.read("chat_config.ini"), "mine");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "map_rendering_settings.ini"));
}

TEST(DefaultIniFiles, AFolderInPlaceOfAFileIsLeftAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir / "chat_config.ini");
  out::Capture printed;
  ASSERT_TRUE(ensure_default_ini_files(GameFolder(dir.path().string())));
  EXPECT_EQ(printed.lines(),
            (std::vector<std::string>{"Created default config.ini",
                                      "Created default map_rendering_settings.ini"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "chat_config.ini"));
}

TEST(DefaultIniFiles, MissingFolderFailsAtTheFirstFile) {
  TempDir dir;
  out::Capture printed;
  auto result = ensure_default_ini_files(GameFolder((dir / "absent").string()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to create config.ini: No such file or directory");
  EXPECT_TRUE(printed.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

}  // namespace
}  // namespace zarn::config
