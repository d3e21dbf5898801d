#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "config/config_rewrite.hpp"
#include "config/ini_text.hpp"
#include "golden.hpp"
#include "support/temp_dir.hpp"

namespace zarn::config {
namespace {

using test::golden;
using zarn::test::TempDir;

// What the server choice does to a file: rewrite the two keys in the file's own encoding.
std::string with_server_selection(std::string_view bytes, std::uint32_t selection,
                                  std::uint32_t version) {
  auto decoded = decode_ini_text(bytes);
  EXPECT_TRUE(decoded);
  return encode_ini_text(save_server_selection(decoded->text, selection, version),
                         decoded->encoding);
}

std::string with_config(std::string_view bytes, const GameConfig& config) {
  auto rewritten = rewrite_config_bytes(bytes, config);
  EXPECT_TRUE(rewritten) << rewritten.error();
  return rewritten.value_or("");
}

struct GoldenCase {
  std::string_view name;
  std::function<void(GameConfig&)> change;  // for a GameConfig rewrite; null for the server keys
};

void keep_defaults(GameConfig&) {}

const GoldenCase GOLDEN_CASES[] = {
    {"sections_added", keep_defaults},
    {"spacing_before_equals_kept", keep_defaults},
    {"quoted_values_replaced", keep_defaults},
    {"section_name_case", keep_defaults},
    {"keys_above_first_header_kept", keep_defaults},
    {"duplicate_keys_all_rewritten", keep_defaults},
    {"section_given_twice", keep_defaults},
    {"one_crlf_makes_all_crlf", keep_defaults},
    {"missing_final_line_end", keep_defaults},
    {"trailing_blank_lines_stay", keep_defaults},
    {"blank_file_gets_default_text", keep_defaults},
    {"empty_file_gets_default_text", keep_defaults},
    {"byte_order_mark_only", keep_defaults},
    {"byte_order_mark_kept", keep_defaults},
    {"comments_and_unknown_lines_kept", keep_defaults},
    {"values_written_as_text",
     [](GameConfig& c) {
       c.widget_alpha = 1.0f;
       c.main_window_x = -5;
       c.widget_toggle_key = "F10";
       c.enable_discord = false;
       c.sleep_time = 45;
     }},
    {"single_byte_file", [](GameConfig& c) { c.widget_toggle_key = "\xCE\xA9"; }},
    {"server_keys_added_to_general", nullptr},
    {"server_general_section_appended", nullptr},
    {"server_key_above_first_header", nullptr},
    {"server_general_any_case_rewritten", nullptr},
    {"server_keys_at_end_of_first_general", nullptr},
    {"server_empty_text", nullptr},
};

GameConfig config_of(const GoldenCase& c) {
  GameConfig config = default_game_config();
  c.change(config);
  return config;
}

TEST(Rewrite, GoldenFiles) {
  for (const auto& c : GOLDEN_CASES) {
    const std::string name(c.name);
    const std::string input = golden("rewrite/" + name + ".in.ini");
    const std::string expected = golden("rewrite/" + name + ".out.ini");
    const std::string actual =
        c.change ? with_config(input, config_of(c)) : with_server_selection(input, 7, 2);
    EXPECT_EQ(actual, expected) << name;
  }
}

// Rewriting a file with the values just read from it changes no byte, once the launcher has
// written the file (or when it is the default text).
TEST(Rewrite, WritingWhatWasReadChangesNothing) {
  std::vector<std::pair<std::string, bool>> files = {{golden("default_config.ini"), true}};
  for (const auto& c : GOLDEN_CASES)
    files.emplace_back(golden("rewrite/" + std::string(c.name) + ".out.ini"), c.change != nullptr);
  for (const auto& [bytes, whole_config] : files) {
    auto decoded = decode_ini_text(bytes);
    ASSERT_TRUE(decoded);
    auto entries = parse_ini_text(decoded->text);
    if (whole_config) {
      EXPECT_EQ(with_config(bytes, game_config_from_entries(entries)), bytes) << bytes;
    } else {
      auto selection = ini_general_int(entries, "ServerSelection");
      auto version = ini_general_int(entries, "ServerListVersion");
      ASSERT_TRUE(selection && version) << bytes;
      EXPECT_EQ(with_server_selection(bytes, *selection, *version), bytes) << bytes;
    }
  }
}

// A known section's missing keys go after its last line that is not blank, however many blank
// lines follow it, and every blank line stays where it was.
TEST(Rewrite, LongRunsOfBlankLinesKeepTheirPlace) {
  const GameConfig config = default_game_config();
  for (std::string_view section : {"widget", "chat"}) {
    const std::string head = "[" + std::string(section) + "]\n;kept\n";
    const std::string without = rewrite_config_text(head + "[debug]\n", config);
    const std::size_t debug = without.find("[debug]");
    ASSERT_NE(debug, std::string::npos);
    for (std::size_t blanks : {1u, 1000u, 300000u}) {
      std::string expected = without;
      expected.insert(debug, blanks, '\n');
      EXPECT_EQ(rewrite_config_text(head + std::string(blanks, '\n') + "[debug]\n", config),
                expected)
          << section << " " << blanks;
    }
  }
}

TEST(Rewrite, ServerSelectionReadsBackAsWritten) {
  for (std::string_view text :
       {"[General]\nServerSelection=1\n", "ServerSelection=1\n[widget]\n", "[widget]\n",
        "ServerSelection=1\n[GENERAL]\nServerSelection=2\n"}) {
    auto written = save_server_selection(text, 23, 4);
    auto entries = parse_ini_text(written);
    EXPECT_EQ(ini_general_int(entries, "ServerSelection"), 23u) << text;
    EXPECT_EQ(ini_general_int(entries, "ServerListVersion"), 4u) << text;
  }
}

TEST(SaveGameConfig, CreatesAMissingFileWithTheDefaultText) {
  TempDir dir;
  GameConfig config;
  config.width = 1920;
  ASSERT_TRUE(save_game_config(dir / "config.ini", config));
  EXPECT_EQ(dir.read("config.ini"), render_default_config_ini(config));
}

TEST(SaveGameConfig, LeavesFilesItCannotReadAsTheyAre) {
  TempDir dir;
  const std::string wide("\xFF\xFE[\0g\0]\0", 8);
  dir.write("config.ini", wide);
  auto refused = save_game_config(dir / "config.ini", default_game_config());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "config.ini is UTF-16 text; the launcher does not rewrite it");
  EXPECT_EQ(dir.read("config.ini"), wide);

  std::filesystem::create_directory(dir / "folder");
  auto unreadable = save_game_config(dir / "folder", default_game_config());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Failed to read config file: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

// A key text with a line break would add lines of its own to the file, ServerSelection among them.
TEST(SaveGameConfig, RefusesTextsThatWouldInjectLines) {
  TempDir dir;
  const std::string original = "[general]\nServerSelection=0\n[widget]\nwidgetToggleKey=F9\n";
  dir.write("config.ini", original);
  for (std::string key : {std::string("F9\nServerSelection=3"), std::string("F9\r[general]"),
                          std::string("F9\0x", 4)}) {
    GameConfig config;
    config.widget_toggle_key = key;
    for (const char* name : {"config.ini", "missing.ini"}) {
      auto refused = save_game_config(dir / name, config);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(),
                "Failed to write config file: widgetToggleKey must not contain a carriage return, "
                "line feed or NUL character");
    }
  }
  EXPECT_EQ(dir.read("config.ini"), original);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.ini"));
}

// The file system refuses the write part-way (as a full disk would): the old file stays whole
// and no half-written file is left behind.
TEST(SaveGameConfig, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string original = "; my settings\n[general]\nwidth=800\n";
  dir.write("config.ini", original);

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = save_game_config(dir / "config.ini", default_game_config());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to write config file: File too large");
  EXPECT_EQ(dir.read("config.ini"), original);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace zarn::config
