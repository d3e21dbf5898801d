#include "config/ini_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "config/game_config.hpp"
#include "support/temp_dir.hpp"

namespace zarn::config {
namespace {

using zarn::test::TempDir;

TEST(IniDecode, ChoosesTheEncodingFromTheBytes) {
  struct Case {
    std::string bytes;
    std::string text;
    IniEncoding encoding;
  };
  const Case cases[] = {
      {"width=800\n", "width=800\n", IniEncoding::Utf8},
      {"\xEF\xBB\xBF[general]", "\xEF\xBB\xBF[general]", IniEncoding::Utf8},
      {"key=caf\xC3\xA9", "key=caf\xC3\xA9", IniEncoding::Utf8},
      {"key=caf\xE9", "key=caf\xC3\xA9", IniEncoding::SingleByte},
      {"\xC0\x80", "\xC3\x80\xC2\x80", IniEncoding::SingleByte},              // overlong NUL
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", IniEncoding::SingleByte},  // a lone surrogate
      {std::string("w\0i\0d\0", 6), std::string("w\0i\0d\0", 6),
       IniEncoding::Utf8},  // UTF-16 without a mark
  };
  for (const auto& c : cases) {
    auto decoded = decode_ini_text(c.bytes);
    ASSERT_TRUE(decoded) << c.bytes;
    EXPECT_EQ(decoded->text, c.text);
    EXPECT_EQ(decoded->encoding, c.encoding) << c.bytes;
  }
}

TEST(IniDecode, RefusesUtf16WithAByteOrderMark) {
  for (std::string bytes : {"\xFF\xFE[\0g\0", "\xFE\xFF\0[\0g"}) {
    auto decoded = decode_ini_text(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "config.ini is UTF-16 text; the launcher does not rewrite it");
  }
}

TEST(IniEncode, SingleByteWritesQuestionMarksAboveLatin1) {
  EXPECT_EQ(encode_ini_text("caf\xC3\xA9 \xCE\xA9", IniEncoding::SingleByte), "caf\xE9 ?");
  EXPECT_EQ(encode_ini_text("caf\xC3\xA9 \xCE\xA9", IniEncoding::Utf8), "caf\xC3\xA9 \xCE\xA9");
  EXPECT_EQ(encode_ini_text("\xF0\x9F\x8E\xAE!", IniEncoding::SingleByte), "?!");
}

TEST(IniParse, TracksSectionsCommentsAndQuotes) {
  auto entries = parse_ini_text(
      "\xEF\xBB\xBF"
      "top = 1\r\n"
      "[ general ]\n"
      "; width=1\n"
      "# width=2\n"
      "width = \"800\" \n"
      "width=900\n"
      "no equals here\n"
      " = empty key\n"
      "[general] ;x\n"
      "height='a'b'\n"
      "[]\n"
      "outside=\"\n"
      "[widget]\n"
      "note=a ; b # c\n"
      "last=x\r");
  const IniEntries expected = {
      {"", "top", "1"},
      {"general", "width", "800"},
      {"general", "width", "900"},
      {"general", "height", "a'b"},
      {"", "outside", "\""},
      {"widget", "note", "a ; b # c"},
      {"widget", "last", "x"},
  };
  EXPECT_EQ(entries, expected);
}

// Every entry under a header holds the one name, so a long header is not copied per entry.
TEST(IniParse, EntriesShareTheirSectionName) {
  const std::string name(64 * 1024, 's');
  std::string text = "[" + name + "]\n";
  for (int i = 0; i < 5000; ++i) text += "k=" + std::to_string(i) + "\n";
  text += "[other]\nk=last\n";
  auto entries = parse_ini_text(text);
  ASSERT_EQ(entries.size(), 5001u);
  const char* held = std::string_view(entries.front().section).data();
  for (std::size_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(std::string_view(entries[i].section), name) << i;
    ASSERT_EQ(std::string_view(entries[i].section).data(), held) << i;
  }
  EXPECT_EQ(std::string_view(entries.back().section), "other");
  EXPECT_EQ(ini_lookup(entries, name, "K"), "0");
}

TEST(IniParse, TrimsEveryUnicodeWhiteSpace) {
  // U+3000 and U+00A0 around the value, U+2003 before the key.
  auto entries = parse_ini_text(
      "[general]\n\xE2\x80\x83width=\xE3\x80\x80"
      "800\xC2\xA0\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "width");
  EXPECT_EQ(entries[0].value, "800");
  // U+FEFF is no white space: inside a line it stays.
  EXPECT_EQ(parse_ini_text("k=\xEF\xBB\xBFv")[0].value, "\xEF\xBB\xBFv");
}

TEST(IniLookup, FirstMatchWinsAndAsciiCaseIsIgnored) {
  auto entries =
      parse_ini_text("[GENERAL]\nWidth = 800\n[general]\nwidth=900\n[Caf\xC3\xA9]\nk=1\n");
  EXPECT_EQ(ini_lookup(entries, "general", "width"), "800");
  EXPECT_EQ(ini_lookup(entries, "caf\xC3\xA9", "k"), "1");
  EXPECT_EQ(ini_lookup(entries, "CAF\xC3\x89", "k"), std::nullopt);  // only ASCII letters fold
  EXPECT_EQ(ini_lookup(entries, "general", "height"), std::nullopt);
}

TEST(IniValues, ReadByType) {
  EXPECT_EQ(read_ini_u32("+800"), 800u);
  EXPECT_EQ(read_ini_u32("007"), 7u);
  EXPECT_EQ(read_ini_u32("4294967295"), 4294967295u);
  for (std::string_view bad :
       {"-0", "", "+", "1.0", "0x10", "1 000", "4294967296", "99999999999999999999", "++1"})
    EXPECT_EQ(read_ini_u32(bad), std::nullopt) << bad;

  EXPECT_EQ(read_ini_i32("-0"), 0);
  EXPECT_EQ(read_ini_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(read_ini_i32("+2147483647"), std::numeric_limits<std::int32_t>::max());
  for (std::string_view bad : {"+", "-", "2147483648", "-2147483649", "1-", "--1", " 1"})
    EXPECT_EQ(read_ini_i32(bad), std::nullopt) << bad;

  EXPECT_EQ(read_ini_f32(".5"), 0.5f);
  EXPECT_EQ(read_ini_f32("1."), 1.0f);
  EXPECT_EQ(read_ini_f32("-2.5E+1"), -25.0f);
  EXPECT_EQ(read_ini_f32("0.1"), 0.1f);
  EXPECT_EQ(read_ini_f32("3.40282356e38"), std::numeric_limits<float>::max());  // rounds down
  EXPECT_EQ(read_ini_f32("3.4028236e38"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_ini_f32("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_ini_f32("-1e999999999999"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_ini_f32("1e-50"), 0.0f);
  EXPECT_EQ(read_ini_f32("InFiNiTy"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_ini_f32("-inf"), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(*read_ini_f32("NaN")));
  for (std::string_view bad :
       {"abc", "", ".", "e5", "1e", "1e+", "nan(1)", "0x10", "1,5", "infinit", " 1"})
    EXPECT_EQ(read_ini_f32(bad), std::nullopt) << bad;
}

// The option a file gives, as the JSON value the front end sees.
Json option_of(std::string_view file_text, std::string_view json_key) {
  auto config = game_config_from_entries(parse_ini_text(file_text));
  return game_config_to_json(config)[std::string(json_key)];
}

TEST(GameConfigRead, EachOptionReadsOnItsOwn) {
  struct Case {
    std::string_view file;
    std::string_view key;
    Json expected;
  };
  const Case cases[] = {
      {"[GENERAL]\nWidth = 800\n", "width", 800},
      {"[general]\nwidth=800\nwidth=900\n", "width", 800},
      {"[general]\nwidth=-5\n", "width", 1280},
      {"[general]\nwidth=\n", "width", 1280},
      {"[general]\nwidth=1e3\n", "width", 1280},
      {"[general]\nwidth=+800\n", "width", 800},
      {"[general]\nwidth=4294967296\n", "width", 1280},
      {"[general]\nwidth=800 ; note\n", "width", 1280},
      {"[general]\r\nheight=600\r\n", "height", 600},
      {"[widget]\nmainWindowX=-0\n", "main_window_x", 0},
      {"[widget]\nmainWindowX=+\n", "main_window_x", -1},
      {"[widget]\nwidgetAlpha=abc\n", "widget_alpha", 0.75},
      {"[widget]\nwidgetAlpha=5\n", "widget_alpha", 5.0},
      {"[widget]\nwidgetAlpha=.5\n", "widget_alpha", 0.5},
      {"[widget]\nshowHP=TRUE\n", "show_hp", true},
      {"[widget]\nshowHP=1\n", "show_hp", false},
      {"[widget]\nshowHP=yes\n", "show_hp", false},
      {"[widget]\nshowHP=\n", "show_hp", false},
      {"[widget]\n", "show_hp", true},
      {"[widget]\nshowHP=\"true\"\n", "show_hp", true},
      {"[widget]\nwidgetToggleKey='F10'\n", "widget_toggle_key", "F10"},
      {"[widget]\nwidgetToggleKey=\"F10\n", "widget_toggle_key", "\"F10"},
      {"[widget]\nwidgetToggleKey=\n", "widget_toggle_key", ""},
      {"[widget]\n[general] ;x\nshowMP=false\n", "show_mp", false},  // no header: still in widget
      {"showHP=false\n[widget]\n", "show_hp", true},                 // above the first header
      {"[chat]\nchatmode=1\n", "chat_mode", 1},
      {"[debug]\nsleepTime=45\n", "sleep_time", 45},
      {"[widgets]\nshowHP=false\n", "show_hp", true},
  };
  for (const auto& c : cases) EXPECT_EQ(option_of(c.file, c.key), c.expected) << c.file;
}

TEST(GameConfigRead, OneKeyFileKeepsEveryOtherDefault) {
  GameConfig expected;
  expected.width = 800;
  EXPECT_EQ(game_config_from_entries(parse_ini_text("[general]\nwidth=800\n")), expected);
}

TEST(GameConfigRead, FileEncodingsReadAlike) {
  TempDir dir;
  dir.write("plain.ini", "[general]\nwidth=800\n[widget]\nwidgetToggleKey=\xC3\xA9\n");
  dir.write("bom.ini", "\xEF\xBB\xBF[general]\nwidth=800\n[widget]\nwidgetToggleKey=\xC3\xA9\n");
  dir.write("latin1.ini",
            "[general]\nwidth=800\xA0\n[widget]\nwidgetToggleKey=\xE9\n");  // A0: no-break space
  auto plain = load_game_config(dir / "plain.ini");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 800u);
  EXPECT_EQ(plain->widget_toggle_key, "\xC3\xA9");
  for (const char* name : {"bom.ini", "latin1.ini"}) {
    auto other = load_game_config(dir / name);
    ASSERT_TRUE(other) << name;
    EXPECT_EQ(*other, *plain) << name;
  }
}

TEST(GameConfigRead, FileOutcomes) {
  TempDir dir;
  auto missing = parse_ini_file(dir / "config.ini");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(load_game_config(dir / "config.ini"), default_game_config());

  std::filesystem::create_directory(dir / "folder.ini");
  auto folder = load_game_config(dir / "folder.ini");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Failed to load config file: Is a directory");

  dir.write("wide.ini", std::string("\xFF\xFE[\0g\0]\0", 8));
  auto wide = load_game_config(dir / "wide.ini");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "config.ini is UTF-16 text; the launcher does not rewrite it");
}

TEST(IniGeneralInt, GeneralFirstThenOutsideAnySection) {
  struct Case {
    std::string_view file;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"ServerSelection=3\n[general]\nwidth=1\n", 3},
      {"ServerSelection=3\n[general]\nServerSelection=4\n", 4},
      {"[widget]\n[]\nServerSelection=5\n", 5},
      {"ServerSelection=3\n[General]\nServerSelection=x\n", std::nullopt},  // no fallback
      {"[general]\nServerSelection=\" 7 \"\n", 7},
      {"[general]\nServerSelection=-1\n", std::nullopt},
      {"[general]\nServerSelection=1.0\n", std::nullopt},
      {"[widget]\nServerSelection=3\n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini_general_int(parse_ini_text(c.file), "ServerSelection"), c.expected) << c.file;
}

}  // namespace
}  // namespace zarn::config
