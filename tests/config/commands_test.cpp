#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../main/call_helpers.hpp"
#include "config/config_file.hpp"
#include "config/game_config.hpp"
#include "golden.hpp"
#include "support/planted_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_commands.hpp"

namespace zarn::config {
namespace {

using test::golden;
using zarn::test::call_from_main;
using zarn::test::TempDir;

Json ok_value(const command::ReplyOutcome& outcome) {
  EXPECT_TRUE(outcome.ok) << outcome.body;
  return Json::parse(outcome.body);
}

std::string error_text(const command::ReplyOutcome& outcome) {
  EXPECT_FALSE(outcome.ok) << outcome.body;
  return outcome.body;
}

const std::string WIDE("\xFF\xFE[\0g\0]\0", 8);

Json options_json(std::uint32_t chat, bool slots, bool viewports, std::uint32_t w,
                  std::uint32_t h) {
  return {{"chat_mode", chat},
          {"enable_quick_slots", slots},
          {"enable_viewports", viewports},
          {"width", w},
          {"height", h}};
}

TEST(LoadConfigCommand, MissingFileGivesTheDefaultsAndCreatesNothing) {
  TempDir dir;
  auto reply = ok_value(call_from_main("load_config", {{"gamePath", dir.path().string()}}));
  EXPECT_EQ(reply, game_config_to_json(default_game_config()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(GameOptionsCommands, GetFallsBackOnlyWithoutAReadableFile) {
  TempDir missing;
  EXPECT_EQ(ok_value(call_from_main("get_game_options", {{"gamePath", missing.path().string()}})),
            options_json(1, true, false, 1280, 720));

  TempDir no_chat;
  no_chat.write("config.ini", "[general]\nwidth=1024\n");
  EXPECT_EQ(ok_value(call_from_main("get_game_options", {{"gamePath", no_chat.path().string()}})),
            options_json(0, true, false, 1024, 720));

  TempDir wide;
  wide.write("config.ini", WIDE);
  EXPECT_EQ(ok_value(call_from_main("get_game_options", {{"gamePath", wide.path().string()}})),
            options_json(1, true, false, 1280, 720));
  EXPECT_EQ(error_text(call_from_main("load_config", {{"gamePath", wide.path().string()}})),
            "config.ini is UTF-16 text; the launcher does not rewrite it");
}

TEST(GameOptionsCommands, SetCreatesTheDefaultTextWithTheFiveValues) {
  TempDir dir;
  auto reply = call_from_main(
      "set_game_options",
      {{"gamePath", dir.path().string()}, {"options", options_json(1, false, true, 1920, 1080)}});
  EXPECT_EQ(ok_value(reply), nullptr);
  std::string expected = golden("default_config.ini");
  for (auto [from, to] : {std::pair{"width=1280", "width=1920"},
                          {"height=720", "height=1080"},
                          {"ChatMode=0", "ChatMode=1"},
                          {"enableQuickSlots=true", "enableQuickSlots=false"},
                          {"enableViewports=false", "enableViewports=true"}})
    expected.replace(expected.find(from), std::string_view(from).size(), to);
  EXPECT_EQ(dir.read("config.ini"), expected);
}

TEST(GameOptionsCommands, SetWritesBackEveryOtherKeyAsRead) {
  TempDir dir;
  dir.write(
      "config.ini",
      "; keep me\n[general]\nwidth=800\n\n[widget]\nwidgetAlpha=0.750\nshowHP=1\nmainWindowX=abc\n"
      "custom=kept\n");
  auto reply = call_from_main(
      "set_game_options",
      {{"gamePath", dir.path().string()}, {"options", options_json(0, true, false, 1600, 900)}});
  EXPECT_EQ(ok_value(reply), nullptr);
  EXPECT_EQ(
      dir.read("config.ini"),
      "; keep me\n[general]\nwidth=1600\nheight=900\n\n[widget]\nwidgetAlpha=0.75\nshowHP=false\n"
      "mainWindowX=-1\ncustom=kept\nwidgetVisible=true\nwidgetToggleKey=F9\nshowMP=true\n"
      "showEXP=true\nshowExpTracker=true\nautoStartDamageTracking=false\nenableViewports=false\n"
      "mainWindowY=-1\ndamagePopoutX=-1\ndamagePopoutY=-1\nexpPopoutX=-1\nexpPopoutY=-1\n"
      "\n[optional]\nenableQuickSlots=true\n\n[discord]\nenableDiscord=true\n\n[chat]\nChatMode=0\n"
      "\n[debug]\nsleepTime=0\n");
}

TEST(GameOptionsCommands, SetWritesNothingWhenTheFileCannotBeRead) {
  TempDir dir;
  dir.write("config.ini", WIDE);
  auto reply = call_from_main(
      "set_game_options",
      {{"gamePath", dir.path().string()}, {"options", options_json(0, true, false, 1600, 900)}});
  EXPECT_EQ(error_text(reply), "config.ini is UTF-16 text; the launcher does not rewrite it");
  EXPECT_EQ(dir.read("config.ini"), WIDE);
}

// config.ini lies in the game folder, which other programs write: what stands in its place
// is read only when it is a regular file of an INI file's length, and never waited on. The
// readers answer at once with a clear text, the options panel falls back, and the writers
// leave it (and what a link reaches) as it was.
TEST(GameOptionsCommands, OnlyARegularConfigIniOfSensibleLengthIsRead) {
  for (const auto& plant : zarn::test::every_plant()) {
    if (plant.plant == zarn::test::Plant::SecondName)
      continue;  // a player's hard link reads as usual
    // A link to a file is followed when it is the player's own: that is another test's.
    const bool foreign_link = plant.plant == zarn::test::Plant::LinkToAFile;
    if (foreign_link && !zarn::test::may_plant_for_other_account()) continue;
    SCOPED_TRACE(plant.name);
    TempDir dir;
    dir.write("notes.ini", "[general]\nwidth=800\n");
    zarn::test::plant_at(plant.plant, dir / "config.ini", dir / "notes.ini");
    if (foreign_link) {
      ASSERT_TRUE(zarn::test::give_to_other_account(dir / "config.ini"));
    }
    const std::string cause =
        foreign_link ? "the path is a symbolic link of another user account" : "not a regular file";
    const Json path = {{"gamePath", dir.path().string()}};
    command::ReplyOutcome loaded, options, saved, set;
    EXPECT_FALSE(zarn::test::waits_on_fifo(dir / "config.ini", [&] {
      loaded = call_from_main("load_config", path);
      options = call_from_main("get_game_options", path);
      saved =
          call_from_main("save_config", {{"gamePath", dir.path().string()},
                                         {"config", game_config_to_json(default_game_config())}});
      set = call_from_main("set_game_options", {{"gamePath", dir.path().string()},
                                                {"options", options_json(0, true, false, 1, 2)}});
    }));
    EXPECT_EQ(error_text(loaded), "Failed to load config file: " + cause);
    EXPECT_EQ(ok_value(options), options_json(1, true, false, 1280, 720));
    EXPECT_EQ(error_text(saved), "Failed to read config file: " + cause);
    EXPECT_EQ(error_text(set), "Failed to load config file: " + cause);
    EXPECT_EQ(dir.read("notes.ini"), "[general]\nwidth=800\n");
  }

  TempDir dir;
  dir.write("config.ini", "[general]\n" + std::string(MAX_INI_BYTES, ';'));
  EXPECT_EQ(error_text(call_from_main("load_config", {{"gamePath", dir.path().string()}})),
            "Failed to load config file: the file is larger than 1048576 bytes");
}

// A write of config.ini that was killed before its rename leaves its temporary (mode 600
// until the rename); each one more would pile up. The next write of config.ini takes them
// away, and leaves the player's own files of such names as they are.
TEST(SaveConfigCommand, TemporariesLeftByAnInterruptedWriteAreRemoved) {
  TempDir dir;
  dir.write("config.ini", "[general]\nwidth=800\n");
  const std::vector<std::string> left = {"config.ini.4242-0.tmp", "config.ini.4243-0.tmp",
                                         "config.ini.fedcba9876543210.tmp"};
  for (const auto& name : left) {
    dir.write(name, "[general]\n");
    ::chmod((dir / name).c_str(), 0600);
  }
  const std::vector<std::string> players = {"config.ini.0123456789abcdef.tmp",
                                            "config.ini.4244-0.tmp"};
  for (const auto& name : players) {
    dir.write(name, "the player's copy");
    ::chmod((dir / name).c_str(), 0644);
  }
  ASSERT_TRUE(ok_value(call_from_main("set_game_options",
                                      {{"gamePath", dir.path().string()},
                                       {"options", options_json(0, true, false, 1600, 900)}}))
                  .is_null());
  for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : players) EXPECT_EQ(dir.read(name), "the player's copy") << name;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// A config.ini that the player keeps as a link of their own is read through it; a save may
// put a plain file in the link's place, but is never refused.
TEST(GameOptionsCommands, AConfigIniKeptAsThePlayersOwnLinkIsReadAndSaved) {
  TempDir dir;
  TempDir dotfiles;
  dotfiles.write("config.ini", "[general]\nwidth=1600\nheight=900\n");
  std::filesystem::create_symlink(dotfiles / "config.ini", dir / "config.ini");
  const Json path = {{"gamePath", dir.path().string()}};
  EXPECT_EQ(ok_value(call_from_main("get_game_options", path)),
            options_json(0, true, false, 1600, 900));
  EXPECT_TRUE(ok_value(call_from_main("load_config", path)).is_object());
  EXPECT_TRUE(ok_value(call_from_main("set_game_options",
                                      {{"gamePath", dir.path().string()},
                                       {"options", options_json(0, true, false, 1024, 768)}}))
                  .is_null());
  EXPECT_EQ(ok_value(call_from_main("get_game_options", path)),
            options_json(0, true, false, 1024, 768));
  EXPECT_TRUE(ok_value(call_from_main("save_config",
                                      {{"gamePath", dir.path().string()},
                                       {"config", game_config_to_json(default_game_config())}}))
                  .is_null());
}

TEST(SaveConfigCommand, WritesTheWholeConfigUnchecked) {
  TempDir dir;
  dir.write("config.ini", "[general]\nwidth=800\n");
  Json config = game_config_to_json(default_game_config());
  config["width"] = 0;
  config["widget_alpha"] = 7.5;
  EXPECT_EQ(ok_value(call_from_main("save_config",
                                    {{"gamePath", dir.path().string()}, {"config", config}})),
            nullptr);
  auto reply = ok_value(call_from_main("load_config", {{"gamePath", dir.path().string()}}));
  EXPECT_EQ(reply, config);
}

TEST(SaveConfigCommand, BadArgumentsWriteNothing) {
  TempDir dir;
  Json lacking = game_config_to_json(default_game_config());
  lacking.erase("sleep_time");
  EXPECT_EQ(error_text(call_from_main("save_config",
                                      {{"gamePath", dir.path().string()}, {"config", lacking}})),
            "invalid args `config` for command `save_config`: missing field `sleep_time`");

  Json injected = game_config_to_json(default_game_config());
  injected["widget_toggle_key"] = "F9\nServerSelection=3";
  EXPECT_EQ(
      error_text(
          call_from_main("save_config", {{"gamePath", dir.path().string()}, {"config", injected}})),
      "Failed to write config file: widgetToggleKey must not contain a carriage return, line feed "
      "or NUL character");

  EXPECT_EQ(error_text(call_from_main("set_game_options", {{"gamePath", dir.path().string()},
                                                           {"options", {{"chat_mode", -1}}}})),
            "invalid args `options` for command `set_game_options`: invalid value: integer `-1`, "
            "expected "
            "u32 for field `chat_mode`");
  EXPECT_EQ(error_text(call_from_main("load_config", Json::object())),
            "invalid args `gamePath` for command `load_config`: command load_config missing "
            "required key gamePath");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace zarn::config
