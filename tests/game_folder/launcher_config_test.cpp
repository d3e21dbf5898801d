#include "game_folder/launcher_config.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "game_folder/game_client.hpp"
#include "support/planted_files.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::game_folder {
namespace {

using test::read_file;
using test::write_file;

TEST(LauncherConfigFormat, ParsesWhatTheFileMayHold) {
  struct Case {
    const char* text;
    LauncherConfig expected;
  };
  const Case cases[] = {
      {"{}", {}},
      {R"({"game_directory": null, "game_client": null})", {}},
      {R"({"game_directory": "/g/Zarn", "game_client": "Classic "})", {"/g/Zarn", "Classic "}},
      {R"({"game_client": "banana"})", {std::nullopt, "banana"}},
      {R"({"game_directory": "/g", "theme": "dark", "volume": 3})", {"/g", std::nullopt}},
      {R"(["/g", "new"])", {"/g", "new"}},
      {R"([null, null])", {}},
      {"  {\"game_directory\": \"/g\"}\n\n", {"/g", std::nullopt}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_launcher_config(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(LauncherConfigFormat, RefusesWhatIsNotALauncherConfig) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  const Case cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct LauncherConfig"},
      {"42", "expected struct LauncherConfig"},
      {R"({"game_directory": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"game_client": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"game_directory": "/a", "game_directory": "/b"})", "duplicate field `game_directory`"},
      {R"(["/g"])", "invalid length 1, expected struct LauncherConfig with 2 elements"},
      {R"(["/g", 1])", "expected a string"},
      {"{} {}", "parse error"},
      {"not json", "parse error"},
      {"", "parse error"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_launcher_config(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().find(c.error_part), std::string::npos)
        << c.text << " gave: " << parsed.error();
  }
}

TEST(LauncherConfigFormat, WritesPrettyJsonInFieldOrderWithoutFinalLineFeed) {
  EXPECT_EQ(*serialize_launcher_config({}), "{\n  \"game_directory\": null\n}");
  EXPECT_EQ(*serialize_launcher_config({"/g/Zarn", std::nullopt}),
            "{\n  \"game_directory\": \"/g/Zarn\"\n}");
  EXPECT_EQ(
      *serialize_launcher_config({"C:\\Games\\Zarn \"1\"", "new"}),
      "{\n  \"game_directory\": \"C:\\\\Games\\\\Zarn \\\"1\\\"\",\n  \"game_client\": \"new\"\n}");
  EXPECT_FALSE(serialize_launcher_config({"/g/\xFF", std::nullopt}));
}

class LauncherConfigFile : public ::testing::Test {
 protected:
  test::UserDataFolders folders;
};

TEST_F(LauncherConfigFile, MissingFileIsTheDefaultAndNothingIsCreated) {
  auto loaded = load_launcher_config();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, LauncherConfig{});
  EXPECT_EQ(launcher_game_directory(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(folders.roaming_launcher()));
}

TEST_F(LauncherConfigFile, SaveCreatesTheFolderAndLoadReadsItBack) {
  ASSERT_TRUE(save_launcher_config({"/g/Zarn", std::nullopt}));
  EXPECT_EQ(read_file(folders.config_file()), "{\n  \"game_directory\": \"/g/Zarn\"\n}");
  EXPECT_EQ(launcher_game_directory(), std::filesystem::path("/g/Zarn"));
  EXPECT_EQ(*launcher_config_path(), folders.config_file());
}

TEST_F(LauncherConfigFile, ReadAndParseFailuresAreReportedButCallersGoOnWithDefaults) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string error;
  };
  const Case cases[] = {
      {"folder in its place", [](const auto& p) { std::filesystem::create_directories(p); },
       "Failed to read launcher config: Is a directory"},
      {"not UTF-8", [](const auto& p) { write_file(p, "{\"game_directory\": \"/g/\xFF\"}"); },
       "Failed to read launcher config: stream did not contain valid UTF-8"},
      {"not JSON", [](const auto& p) { write_file(p, "game_directory=/g"); },
       "Failed to parse launcher config: "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folders.config_file());
    c.make(folders.config_file());
    auto loaded = load_launcher_config();
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().substr(0, c.error.size()), c.error)
        << c.name << " gave: " << loaded.error();
    EXPECT_EQ(launcher_game_directory(), std::nullopt) << c.name;
  }
}

// What stands in the settings file's place is read only when it is a regular file of a
// settings file's length, never through another account's link, never from a device and
// never waiting on a FIFO; a save replaces it, and the file a link reached keeps its content.
TEST_F(LauncherConfigFile, OnlyARegularSettingsFileIsReadAndASaveReplacesWhatStandsThere) {
  std::filesystem::create_directories(folders.roaming_launcher());
  const auto notes = folders.root() / "notes.json";
  for (const auto& plant : test::every_plant()) {
    if (plant.plant == test::Plant::SecondName)
      continue;  // the user's own hard link reads as usual
    // A link to a file is followed when it is the user's own: that is another test's.
    const bool foreign_link = plant.plant == test::Plant::LinkToAFile;
    if (foreign_link && !test::may_plant_for_other_account()) continue;
    SCOPED_TRACE(plant.name);
    write_file(notes, R"({"game_directory": "/the/players/notes"})");
    std::filesystem::remove(folders.config_file());
    test::plant_at(plant.plant, folders.config_file(), notes);
    if (foreign_link) {
      ASSERT_TRUE(test::give_to_other_account(folders.config_file()));
    }
    Result<LauncherConfig> loaded;
    EXPECT_FALSE(
        test::waits_on_fifo(folders.config_file(), [&] { loaded = load_launcher_config(); }));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(),
              foreign_link
                  ? "Failed to read launcher config: the path is a symbolic link of another user "
                    "account"
                  : "Failed to read launcher config: not a regular file");
    ASSERT_TRUE(save_launcher_config({"/g/Zarn", std::nullopt}));
    EXPECT_EQ(read_file(notes), R"({"game_directory": "/the/players/notes"})");
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(folders.config_file())));
    EXPECT_EQ(launcher_game_directory(), std::filesystem::path("/g/Zarn"));
  }
  write_file(folders.config_file(), "{}" + std::string(1'048'575, ' '));
  EXPECT_EQ(load_launcher_config().error(),
            "Failed to read launcher config: the file is larger than 1048576 bytes");
}

TEST_F(LauncherConfigFile, UnknownDataFolderFailsLoadAndSave) {
  folders.unknown();
  EXPECT_EQ(load_launcher_config().error(), "Could not find config directory");
  EXPECT_EQ(save_launcher_config({}).error(), "Could not find config directory");
  EXPECT_EQ(set_launcher_game_directory("/g").error(), "Could not find config directory");
  EXPECT_EQ(launcher_game_directory(), std::nullopt);
}

TEST_F(LauncherConfigFile, SaveFailuresNameTheStepThatFailed) {
  write_file(folders.roaming_launcher(), "a file where the folder belongs");
  EXPECT_EQ(save_launcher_config({}).error().rfind("Failed to create config directory: ", 0), 0u);

  std::filesystem::remove(folders.roaming_launcher());
  std::filesystem::create_directories(folders.config_file());
  EXPECT_EQ(save_launcher_config({}).error(), "Failed to write launcher config: Is a directory");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.roaming_launcher()), {}), 1)
      << "no temporary file may stay behind";

  std::filesystem::remove(folders.config_file());
  EXPECT_EQ(save_launcher_config({"/g/\xFF", std::nullopt})
                .error()
                .rfind("Failed to serialize launcher config: ", 0),
            0u);
  EXPECT_FALSE(std::filesystem::exists(folders.config_file()));
}

TEST_F(LauncherConfigFile, SettingTheGameFolderKeepsTheClientAndDropsUnknownKeys) {
  write_file(folders.config_file(), R"({"game_client": "classic", "theme": "dark"})");
  ASSERT_TRUE(set_launcher_game_directory("/g/Zarn"));
  EXPECT_EQ(read_file(folders.config_file()),
            "{\n  \"game_directory\": \"/g/Zarn\",\n  \"game_client\": \"classic\"\n}");

  // An unreadable file starts over from the defaults: the client choice in it is lost.
  write_file(folders.config_file(), R"({"game_client": "classic",})");
  ASSERT_TRUE(set_launcher_game_directory("/h/Zarn"));
  EXPECT_EQ(read_file(folders.config_file()), "{\n  \"game_directory\": \"/h/Zarn\"\n}");
}

// Two commands changing different fields at once must both be kept, and a reader in the
// middle of it must always find a whole file. Each writer owns one field, so between two of
// its own writes that field may never change: a change would be the other writer's save of a
// stale copy.
TEST_F(LauncherConfigFile, ConcurrentWritersKeepEachOthersChangesAndReadersSeeWholeFiles) {
  constexpr int ROUNDS = 100;
  std::atomic<bool> writing{true};
  std::atomic<int> failed_reads{0};
  std::atomic<int> lost_updates{0};
  auto writer = [&](auto field, auto value_of) {
    for (int i = 0; i < ROUNDS; ++i) {
      auto current = load_launcher_config();
      if (i > 0 && (!current || (*current).*field != value_of(i - 1))) ++lost_updates;
      auto saved = update_launcher_config([&](LauncherConfig& c) { c.*field = value_of(i); });
      ASSERT_TRUE(saved) << saved.error();
    }
  };
  auto directory_of = [](int i) {
    return std::optional<std::string>("/games/" + std::to_string(i));
  };
  auto client_of = [](int i) { return std::optional<std::string>(i % 2 ? "classic" : "new"); };

  std::thread reader([&] {
    while (writing) {
      if (!load_launcher_config()) ++failed_reads;
    }
  });
  std::thread directory_writer([&] { writer(&LauncherConfig::game_directory, directory_of); });
  std::thread client_writer([&] { writer(&LauncherConfig::game_client, client_of); });
  directory_writer.join();
  client_writer.join();
  writing = false;
  reader.join();

  EXPECT_EQ(failed_reads, 0);
  EXPECT_EQ(lost_updates, 0);
  auto final_config = load_launcher_config();
  ASSERT_TRUE(final_config);
  EXPECT_EQ(final_config->game_directory, directory_of(ROUNDS - 1));
  EXPECT_EQ(final_config->game_client, client_of(ROUNDS - 1));
}

}  // namespace
}  // namespace zarn::game_folder
