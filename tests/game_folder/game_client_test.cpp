#include "game_folder/game_client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "game_folder/launcher_config.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::game_folder {
namespace {

using test::write_file;
constexpr auto NEW = GameClientKind::New;
constexpr auto CLASSIC = GameClientKind::Classic;

TEST(GameClientKind, NamesAndExecutables) {
  EXPECT_EQ(client_name(NEW), "new");
  EXPECT_EQ(client_name(CLASSIC), "classic");
  EXPECT_EQ(executable_name(NEW), "ZarnClient.exe");
  EXPECT_EQ(executable_name(CLASSIC), "Zarn.exe");
}

TEST(GameClientKind, ParseIgnoresCaseAndSurroundingBlanksOnly) {
  const std::pair<const char*, std::optional<GameClientKind>> cases[] = {
      {"new", NEW},
      {"NEW", NEW},
      {" Classic ", CLASSIC},
      {"\tclassic\n", CLASSIC},
      {"cLaSsIc", CLASSIC},
      {"legacy", std::nullopt},
      {"", std::nullopt},
      {"new client", std::nullopt},
      {"n e w", std::nullopt},
      {"classic.", std::nullopt},
  };
  for (const auto& [text, kind] : cases)
    EXPECT_EQ(parse_game_client_kind(text), kind) << '"' << text << '"';
}

enum class Installed { Neither, NewOnly, ClassicOnly, Both, FolderNamedLikeNew };

class GameFolderFixture : public ::testing::Test {
 protected:
  test::UserDataFolders folders;
  test::TempDir game;

  void install(Installed what) {
    std::filesystem::remove_all(game / "ZarnClient.exe");
    std::filesystem::remove_all(game / "Zarn.exe");
    if (what == Installed::NewOnly || what == Installed::Both)
      write_file(game / "ZarnClient.exe", "MZ");
    if (what == Installed::ClassicOnly || what == Installed::Both)
      write_file(game / "Zarn.exe", "MZ");
    if (what == Installed::FolderNamedLikeNew)
      std::filesystem::create_directory(game / "ZarnClient.exe");
  }
  void store_client(std::optional<std::string> client) {
    ASSERT_TRUE(save_launcher_config({std::nullopt, std::move(client)}));
  }
};

TEST_F(GameFolderFixture, StoredChoiceWinsElseWhatIsInstalledDecides) {
  struct Case {
    std::optional<std::string> stored;
    Installed installed;
    GameClientKind expected;
  };
  const Case cases[] = {
      {std::nullopt, Installed::Both, NEW},
      {std::nullopt, Installed::Neither, NEW},
      {std::nullopt, Installed::ClassicOnly, CLASSIC},
      {std::nullopt, Installed::NewOnly, NEW},
      {std::nullopt, Installed::FolderNamedLikeNew, NEW},
      {"Classic ", Installed::Both, CLASSIC},
      {"Classic ", Installed::NewOnly, CLASSIC},
      {"new", Installed::ClassicOnly, NEW},
      {"legacy", Installed::ClassicOnly, CLASSIC},
      {"legacy", Installed::Both, NEW},
  };
  for (const auto& c : cases) {
    store_client(c.stored);
    install(c.installed);
    EXPECT_EQ(resolve_game_client_kind(GameFolder(game.path().string())), c.expected)
        << c.stored.value_or("<none>") << " / " << static_cast<int>(c.installed);
  }
}

TEST_F(GameFolderFixture, UnreadableSettingsCountAsNoChoice) {
  write_file(folders.config_file(), R"({"game_client": "classic")");
  install(Installed::Both);
  EXPECT_EQ(resolve_game_client_kind(GameFolder(game.path().string())), NEW);
  folders.unknown();
  install(Installed::ClassicOnly);
  EXPECT_EQ(resolve_game_client_kind(GameFolder(game.path().string())), CLASSIC);
}

TEST_F(GameFolderFixture, AnyClientExeExistsWantsARegularFileFollowingLinks) {
  const std::pair<Installed, bool> cases[] = {
      {Installed::Neither, false},
      {Installed::NewOnly, true},
      {Installed::ClassicOnly, true},
      {Installed::Both, true},
      {Installed::FolderNamedLikeNew, false},
  };
  for (const auto& [installed, expected] : cases) {
    install(installed);
    EXPECT_EQ(any_client_exe_exists(game.path()), expected) << static_cast<int>(installed);
  }
  install(Installed::Neither);
  write_file(game / "elsewhere.bin", "MZ");
  std::filesystem::create_symlink(game / "elsewhere.bin", game / "Zarn.exe");
  EXPECT_TRUE(any_client_exe_exists(game.path()));
  std::filesystem::remove(game / "elsewhere.bin");
  EXPECT_FALSE(any_client_exe_exists(game.path())) << "a dangling link is no executable";
  EXPECT_FALSE(any_client_exe_exists(game / "missing-folder"));
}

TEST_F(GameFolderFixture, ViewReportsBothExecutablesInFixedOrder) {
  install(Installed::ClassicOnly);
  auto view = build_game_client_view(CLASSIC, GameFolder(game.path().string()));
  EXPECT_EQ(
      game_client_view_json(view).dump(),
      R"({"selected":"classic","new_executable":"ZarnClient.exe","classic_executable":"Zarn.exe",)"
      R"("new_installed":false,"classic_installed":true})");
  install(Installed::Both);
  view = build_game_client_view(NEW, GameFolder(game.path().string()));
  EXPECT_TRUE(view.new_installed && view.classic_installed);
}

// The page asks before it knows a folder, with an empty path: the current folder of the
// process must not be taken for the game folder.
TEST_F(GameFolderFixture, EmptyFolderIsNoFolderEvenWhenTheCurrentFolderHoldsAClient) {
  install(Installed::ClassicOnly);
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(game.path());
  const auto kind = resolve_game_client_kind(GameFolder(""));
  const auto view = build_game_client_view(CLASSIC, GameFolder(""));
  const bool any = any_client_exe_exists("");
  std::filesystem::current_path(previous);

  EXPECT_EQ(kind, NEW);
  EXPECT_FALSE(view.new_installed);
  EXPECT_FALSE(view.classic_installed);
  EXPECT_FALSE(any);
}

}  // namespace
}  // namespace zarn::game_folder
