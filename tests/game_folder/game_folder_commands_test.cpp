#include "game_folder/game_folder_commands.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game_folder/game_client.hpp"
#include "game_folder/launcher_config.hpp"
#include "main/call_helpers.hpp"
#include "platform/folder_picker.hpp"
#include "support/test_commands.hpp"
#include "support/user_data_folders.hpp"

extern char** environ;

namespace zarn::game_folder {
namespace {

using test::read_file;
using test::write_file;
using zarn::test::call_from_main;

std::string reply_text(const Json& value) { return value.dump(); }

class GameFolderCommands : public ::testing::Test {
 protected:
  test::UserDataFolders folders;
  test::TempDir place;
  std::filesystem::path launcher_dir = place / "launcher";

  void SetUp() override { std::filesystem::create_directories(launcher_dir); }
  void store(const LauncherConfig& config) { ASSERT_TRUE(save_launcher_config(config)); }
};

TEST_F(GameFolderCommands, GamePathWithoutSettingsTakesTheLauncherFolderOnlyWhenItHoldsAClient) {
  EXPECT_EQ(find_game_path(launcher_dir), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(folders.config_file())) << "nothing may be created";

  write_file(launcher_dir / "Zarn.exe", "MZ");
  EXPECT_EQ(find_game_path(launcher_dir), launcher_dir.string());
  EXPECT_EQ(read_file(folders.config_file()),
            "{\n  \"game_directory\": \"" + launcher_dir.string() + "\"\n}");
  EXPECT_EQ(find_game_path(std::nullopt), launcher_dir.string()) << "now stored";
}

TEST_F(GameFolderCommands, GamePathFallsBackWhenTheStoredFolderIsGone) {
  const auto gone = (place / "deleted").string();
  store({gone, "classic"});
  EXPECT_EQ(find_game_path(launcher_dir), std::nullopt);
  EXPECT_EQ(launcher_game_directory(), gone) << "the stored value stays";

  write_file(launcher_dir / "ZarnClient.exe", "MZ");
  EXPECT_EQ(find_game_path(launcher_dir), launcher_dir.string());
  EXPECT_EQ(*load_launcher_config(), (LauncherConfig{launcher_dir.string(), "classic"}));

  std::filesystem::create_directories(gone);
  store({gone, std::nullopt});
  EXPECT_EQ(find_game_path(launcher_dir), gone) << "an existing stored folder wins";
}

TEST_F(GameFolderCommands, GamePathSaveFailureStillRepliesTheFolder) {
  write_file(launcher_dir / "Zarn.exe", "MZ");
  folders.unknown();
  EXPECT_EQ(find_game_path(launcher_dir), launcher_dir.string());
}

// The whole command from a launcher started from its own folder, beside a client.
TEST_F(GameFolderCommands, GamePathOfARealLauncherProcess) {
  const auto copy = launcher_dir / "zarn-invoke";
  std::filesystem::copy_file(ZARN_INVOKE_PATH, copy);
  write_file(launcher_dir / "ZarnClient.exe", "MZ");

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = copy.string();
  char arg1[] = "get_game_path";
  char* argv[] = {program.data(), arg1, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    printed.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(printed, reply_text(launcher_dir.string()) + "\n");
  EXPECT_EQ(launcher_game_directory(), launcher_dir);
}

TEST_F(GameFolderCommands, SetGameDirectoryUsesAZarnFolderInsideTheChoice) {
  const auto chosen = place / "Games";
  std::filesystem::create_directories(chosen);
  const auto expected = (chosen / "Zarn").string();
  for (int round = 0; round < 2; ++round) {
    auto reply = call_from_main("set_game_directory", {{"directory", chosen.string()}});
    ASSERT_TRUE(reply.ok) << reply.body;
    EXPECT_EQ(reply.body, reply_text(expected));
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(launcher_game_directory(), expected);
  }
  auto nested = call_from_main("set_game_directory", {{"directory", expected}});
  EXPECT_EQ(nested.body, reply_text(expected + "/Zarn"))
      << "a folder already named Zarn gets one inside";
}

TEST_F(GameFolderCommands, SetGameDirectoryFailures) {
  write_file(place / "a-file", "x");
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {{{"directory", (place / "missing").string()}}, "Directory does not exist"},
      {{{"directory", ""}}, "Directory does not exist"},
      {{{"directory", (place / "a-file").string()}},
       "Failed to create Zarn folder: Not a directory"},
  };
  for (const auto& c : cases) {
    auto reply = call_from_main("set_game_directory", c.args);
    EXPECT_FALSE(reply.ok) << c.args.dump();
    EXPECT_EQ(reply.body, c.error) << c.args.dump();
  }
  auto missing_key = call_from_main("set_game_directory", Json::object());
  EXPECT_FALSE(missing_key.ok);
  EXPECT_NE(missing_key.body.find("missing required key directory"), std::string::npos)
      << missing_key.body;
  EXPECT_FALSE(std::filesystem::exists(folders.config_file()));

  // The Zarn folder stays when storing it fails.
  folders.unknown();
  auto unsaved = call_from_main("set_game_directory", {{"directory", place.path().string()}});
  EXPECT_EQ(unsaved.body, "Could not find config directory");
  EXPECT_TRUE(std::filesystem::is_directory(place / "Zarn"));
}

TEST_F(GameFolderCommands, BrowseAsksThePickerAndStoresNothing) {
  struct Case {
    Result<platform::PickedFolder> answer;
    bool ok;
    std::string body;
  };
  const Case cases[] = {
      {platform::PickedFolder("/games/Zarn Online"), true, reply_text("/games/Zarn Online")},
      {platform::PickedFolder("/games/\xFFzarn"), true, reply_text("/games/\xEF\xBF\xBDzarn")},
      {platform::PickedFolder(), true, "null"},
      {fail("Failed to open the folder picker: no window system is running"), false,
       "Failed to open the folder picker: no window system is running"},
  };
  auto last_title = std::make_shared<std::string>();
  for (const auto& c : cases) {
    auto services = test::launcher_services_copy();
    services->pick_folder = [last_title, answer = c.answer](std::string title,
                                                            std::filesystem::path) {
      *last_title = std::move(title);
      std::promise<Result<platform::PickedFolder>> picked;
      picked.set_value(answer);
      return picked.get_future();
    };
    test::use_services(std::move(services));
    auto reply = call_from_main("browse_for_directory");
    EXPECT_EQ(reply.ok, c.ok) << c.body;
    EXPECT_EQ(reply.body, c.body);
  }
  test::use_services(nullptr);
  EXPECT_EQ(*last_title, "Select Zarn Game Directory");
  EXPECT_FALSE(std::filesystem::exists(folders.config_file()));
}

TEST_F(GameFolderCommands, BrowseOpensThePickerWhereTheGameIsNow) {
  auto started_in = std::make_shared<std::optional<std::filesystem::path>>();
  auto services = test::launcher_services_copy();
  services->pick_folder = [started_in](std::string, std::filesystem::path start_in) {
    *started_in = std::move(start_in);
    std::promise<Result<platform::PickedFolder>> picked;
    picked.set_value(platform::PickedFolder());
    return picked.get_future();
  };
  test::use_services(std::move(services));
  const std::filesystem::path game = place / "games" / "Zarn";
  std::filesystem::create_directories(game);
  const std::pair<std::optional<std::filesystem::path>, std::filesystem::path> cases[] = {
      {std::nullopt, {}},
      {game, game},
  };
  for (const auto& [stored, start] : cases) {
    if (stored) store({stored->string(), std::nullopt});
    started_in->reset();
    EXPECT_TRUE(call_from_main("browse_for_directory").ok);
    EXPECT_EQ(*started_in, start) << start;
  }
  test::use_services(nullptr);
}

TEST_F(GameFolderCommands, SetGameClientStoresTheNormalisedChoice) {
  write_file(launcher_dir / "ZarnClient.exe", "MZ");
  store({"/g/Zarn", "new"});
  auto reply = call_from_main("set_game_client",
                              {{"client", " Classic "}, {"gamePath", launcher_dir.string()}});
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(
      reply.body,
      R"({"selected":"classic","new_executable":"ZarnClient.exe","classic_executable":"Zarn.exe",)"
      R"("new_installed":true,"classic_installed":false})");
  EXPECT_EQ(*load_launcher_config(), (LauncherConfig{"/g/Zarn", "classic"}));

  auto fresh = call_from_main("get_game_client", Json::object());
  EXPECT_EQ(Json::parse(fresh.body)["selected"], "classic");
  EXPECT_EQ(Json::parse(fresh.body)["new_installed"], false) << "no folder given";
}

TEST_F(GameFolderCommands, SetGameClientRefusesUnknownWordsAndRecoversFromABrokenFile) {
  write_file(folders.config_file(), R"({"game_directory": "/g"})");
  auto refused = call_from_main("set_game_client", {{"client", "legacy"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "Unknown game client: legacy");
  EXPECT_EQ(read_file(folders.config_file()), R"({"game_directory": "/g"})");

  write_file(folders.config_file(), "{ not json");
  auto stored = call_from_main("set_game_client", {{"client", "NEW"}});
  ASSERT_TRUE(stored.ok) << stored.body;
  EXPECT_EQ(read_file(folders.config_file()),
            "{\n  \"game_directory\": null,\n  \"game_client\": \"new\"\n}");

  folders.unknown();
  auto unsaved = call_from_main("set_game_client", {{"client", "new"}});
  EXPECT_FALSE(unsaved.ok);
  EXPECT_EQ(unsaved.body, "Could not find config directory");
}

// A settings file that the player keeps as a link (a dotfile manager's) is followed both
// ways: the stored folder is found, and a change lands in the file the link reaches.
TEST_F(GameFolderCommands, ASettingsFileKeptAsThePlayersOwnLinkIsReadAndWrittenThroughIt) {
  const auto game = place / "game";
  std::filesystem::create_directories(game);
  write_file(game / "ZarnClient.exe", "MZ");
  const auto dotfiles = place / "dotfiles" / "launcher_config.json";
  std::filesystem::create_directories(dotfiles.parent_path());
  write_file(dotfiles, R"({"game_directory": ")" + game.string() + R"("})");
  std::filesystem::create_directories(folders.roaming_launcher());
  std::filesystem::create_symlink(dotfiles, folders.config_file());

  EXPECT_EQ(find_game_path(launcher_dir), game.string());
  auto reply = call_from_main("set_game_client", {{"client", "classic"}});
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_TRUE(std::filesystem::is_symlink(folders.config_file()));
  EXPECT_EQ(read_file(dotfiles), "{\n  \"game_directory\": \"" + game.string() +
                                     "\",\n  \"game_client\": \"classic\"\n}");
  EXPECT_EQ(find_game_path(launcher_dir), game.string());
}

TEST_F(GameFolderCommands, GetGameClientWithAnEmptyPathLooksAtNoFolder) {
  write_file(launcher_dir / "Zarn.exe", "MZ");
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(launcher_dir);
  auto empty = call_from_main("get_game_client", {{"gamePath", ""}});
  std::filesystem::current_path(previous);
  auto given = call_from_main("get_game_client", {{"gamePath", launcher_dir.string()}});
  auto absent = call_from_main("get_game_client", {{"gamePath", nullptr}});

  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.body,
            "invalid args `gamePath` for command `get_game_client`: Game path is empty");
  EXPECT_EQ(Json::parse(given.body)["selected"], "classic");
  EXPECT_EQ(Json::parse(given.body)["classic_installed"], true);
  EXPECT_EQ(Json::parse(absent.body)["selected"], "new");
}

}  // namespace
}  // namespace zarn::game_folder
