#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/config_file.hpp"
#include "config/ini_text.hpp"
#include "dll_fixture.hpp"
#include "server_catalog/server_selection.hpp"
#include "support/temp_dir.hpp"

namespace zarn::server_catalog {
namespace {

using zarn::test::TempDir;

const std::string UTF16_FILE("\xFF\xFE[\0g\0]\0", 8);

// The installed catalog lists 0, 12 and 23.
TEST(ServerSelection, StoredChoiceReadsForLaunchAndForTheFrontEnd) {
  const struct {
    const char* config;
    std::uint32_t for_launch;
    std::uint32_t current;
  } cases[] = {
      {"[general]\nServerSelection=12\nServerListVersion=2\n", 12, 12},
      {"[general]\r\nServerSelection =  23 \r\nServerListVersion= 7\r\n", 23, 23},
      {"[general]\nServerSelection=6\nServerListVersion=2\n", 6, 0},
      {"[general]\nServerSelection=5\nServerListVersion=2\n", 5, 0},
      {"[general]\nServerSelection=12\nServerListVersion=1\n", 12, 0},
      {"[general]\nServerSelection=12\n", 12, 0},
      {"[general]\nServerSelection=13\nServerListVersion=2\n", 13, 0},
      {"[general]\nServerSelection=-1\nServerListVersion=2\n", 0, 0},
      {"[general]\nServerSelection=1.0\nServerListVersion=2\n", 0, 0},
      {"[general]\nServerSelection=256\nServerListVersion=2\n", 0, 0},
      {"[general]\nServerSelection=255\nServerListVersion=2\n", 255, 0},
      {"[general]\nServerListVersion=2\n", 0, 0},
      {"ServerSelection=12\nServerListVersion=3\n[display]\nwidth=1\n", 12, 12},
      {"ServerSelection=23\n[general]\nServerSelection=12\nServerListVersion=3\n", 12, 12},
      {"[other]\nServerSelection=12\nServerListVersion=3\n", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    TempDir game;
    test::install_fixture(game, "good64");
    game.write("config.ini", c.config);
    std::string folder = game.path().string();
    EXPECT_EQ(read_server_selection(GameFolder(folder)), c.for_launch) << c.config;
    EXPECT_EQ(current_server(GameFolder(folder)), c.current) << c.config;
  }
}

TEST(ServerSelection, UnreadableOrMissingConfigReadsAsZero) {
  TempDir game;
  test::install_fixture(game, "good64");
  EXPECT_EQ(read_server_selection(GameFolder(game.path().string())), 0u);
  EXPECT_EQ(current_server(GameFolder(game.path().string())), 0u);
  game.write("config.ini", UTF16_FILE);
  EXPECT_EQ(read_server_selection(GameFolder(game.path().string())), 0u);
  EXPECT_EQ(current_server(GameFolder(game.path().string())), 0u);
  EXPECT_EQ(read_server_selection(GameFolder((game / "absent").string())), 0u);
}

TEST(ServerSelection, FallbackCatalogOnlyKnowsTheMainServer) {
  TempDir game;  // no dinput8.dll
  game.write("config.ini", "[general]\nServerSelection=23\nServerListVersion=2\n");
  EXPECT_EQ(current_server(GameFolder(game.path().string())), 0u);
  EXPECT_EQ(read_server_selection(GameFolder(game.path().string())), 23u);
  EXPECT_EQ(set_server_selection(GameFolder(game.path().string()), 23).error(), SELECTION_NOT_IN_CATALOG);
  EXPECT_TRUE(set_server_selection(GameFolder(game.path().string()), 0));
  EXPECT_EQ(current_server(GameFolder(game.path().string())), 0u);
}

std::optional<std::string> general(const std::string& text, std::string_view key) {
  return config::ini_lookup(config::parse_ini_text(text), "general", key);
}

TEST(ServerSelection, SettingCreatesTheDefaultFileThenRewritesOnlyTwoLines) {
  TempDir game;
  test::install_fixture(game, "good64");
  std::string folder = game.path().string();
  ASSERT_TRUE(set_server_selection(GameFolder(folder), 12));
  std::string created = game.read("config.ini");
  EXPECT_EQ(general(created, "ServerSelection"), "12");
  EXPECT_EQ(general(created, "ServerListVersion"), "7");
  EXPECT_TRUE(config::ini_lookup(config::parse_ini_text(created), "chat", "ChatMode").has_value())
      << "the rest of the default text is there";
  EXPECT_EQ(current_server(GameFolder(folder)), 12u);

  ASSERT_TRUE(set_server_selection(GameFolder(folder), 23));
  std::string rewritten = game.read("config.ini");
  auto before = config::split_ini_lines(created);
  auto after = config::split_ini_lines(rewritten);
  ASSERT_EQ(before.size(), after.size());
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  EXPECT_EQ(changed, 1) << "only ServerSelection differs; the list version stays 7";
  EXPECT_EQ(general(rewritten, "ServerSelection"), "23");
}

TEST(ServerSelection, SettingKeepsOtherLinesAndTheSingleByteEncoding) {
  TempDir game;
  test::install_fixture(game, "good64");
  game.write("config.ini", "; caf\xE9\r\n[general]\r\nServerSelection=0\r\nname=x\r\n");
  ASSERT_TRUE(set_server_selection(GameFolder(game.path().string()), 12));
  EXPECT_EQ(game.read("config.ini"),
            "; caf\xE9\r\n[general]\r\nServerSelection=12\r\nname=x\r\nServerListVersion=7\r\n");
}

TEST(ServerSelection, SettingRefusals) {
  TempDir game;
  test::install_fixture(game, "good64");
  std::string folder = game.path().string();

  EXPECT_EQ(set_server_selection(GameFolder(folder), 7).error(), SELECTION_NOT_IN_CATALOG);
  EXPECT_FALSE(std::filesystem::exists(game / "config.ini")) << "nothing written";

  game.write("config.ini", UTF16_FILE);
  EXPECT_EQ(set_server_selection(GameFolder(folder), 12).error(), config::UTF16_REFUSAL);
  EXPECT_EQ(game.read("config.ini"), UTF16_FILE);

  std::filesystem::remove(game / "config.ini");
  std::filesystem::create_directory(game / "config.ini");
  auto refused = set_server_selection(GameFolder(folder), 12);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to read config file: ")) << refused.error();
}

}  // namespace
}  // namespace zarn::server_catalog
