#include "game_launch/launch_script.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game_launch/powershell_tokens.hpp"
#include "game_launch/system_checks.hpp"
#include "support/temp_dir.hpp"

namespace zarn::game_launch {
namespace {

// Folder names that end a naively quoted string, run commands, or act as wildcards.
const std::vector<std::string> HOSTILE_NAMES = {
    "O'Brien",
    "''",
    "a\u2018b",
    "x\u2019; Remove-Item -Recurse C:\\; \u2019",
    "low\u201Aquote",
    "rev\u201Bquote",
    "mixed'\u2018\u2019\u201A\u201B'end",
    "$(Start-Process calc)",
    "`n`$env:PATH",
    "[Games] * ?",
    "\"double\" (parens); semicolon",
    "trailing quote'",
};

TEST(LaunchScript, GoldenText) {
  auto script = build_launch_script("C:\\Games\\Zarn Online\\ZarnClient.exe",
                                    GameFolder("C:\\Games\\Zarn Online"), 4321, "www.zarnet.example");
  std::ifstream in(std::string(ZARN_GOLDEN_DIR) + "/launch_script.ps1", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(script, golden.str());
}

TEST(LaunchScript, HostileFolderNamesStayOneLiteralValue) {
  for (const auto& name : HOSTILE_NAMES) {
    auto folder = "C:\\Games\\" + name;
    auto executable = folder + "\\ZarnClient.exe";
    auto script = build_launch_script(executable, GameFolder(folder), 7, "www.zarnet.example");
    for (auto [prefix, expected] : {std::pair{"$exePath = ", executable}, {"$gameDir = ", folder}}) {
      auto line = test::line_after(script, prefix);
      ASSERT_TRUE(line) << prefix;
      auto parsed = test::read_single_quoted(*line);
      ASSERT_TRUE(parsed) << name;
      EXPECT_EQ(parsed->value, expected) << name;
      EXPECT_EQ(parsed->rest, "") << name;
    }
  }
}

TEST(LaunchScript, PlaceholdersInsideValuesAreNotReplaced) {
  auto script = build_launch_script("@LAUNCHER_PID@\\ZarnClient.exe", GameFolder("@GAME_DIR@"), 99, "h");
  EXPECT_EQ(test::line_after(script, "$gameDir = "), "'@GAME_DIR@'");
  EXPECT_EQ(test::line_after(script, "$exePath = "), "'@LAUNCHER_PID@\\ZarnClient.exe'");
  EXPECT_NE(script.find("'.launch_error_99.txt'"), std::string::npos);
  EXPECT_NE(script.find("'.launched_pid_99.txt'"), std::string::npos);
}

TEST(LaunchScript, QuotingDoublesEveryQuoteCharacterOnly) {
  EXPECT_EQ(powershell_quoted(""), "''");
  EXPECT_EQ(powershell_quoted("plain \"text\" $x"), "'plain \"text\" $x'");
  EXPECT_EQ(powershell_quoted("it's"), "'it''s'");
  EXPECT_EQ(powershell_quoted("\u2019"), "'\u2019\u2019'");
  // U+201C is a double quote, which does not end a single-quoted string.
  EXPECT_EQ(powershell_quoted("\u201C"), "'\u201C'");
  // A lone lead byte at the end is copied as it is.
  EXPECT_EQ(powershell_quoted("\xE2\x80"), "'\xE2\x80'");
}

std::string base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
  };
  std::string out;
  int bits = 0, buffer = 0;
  for (char c : text) {
    if (c == '=') break;
    buffer = (buffer << 6) | value(c);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      std::uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The elevated script travels encoded, so no character of the folder is seen by the first
// PowerShell; inside it the folder is one single-quoted literal.
TEST(ExclusionScript, FolderReachesAddMpPreferenceAsOneLiteral) {
  auto names = HOSTILE_NAMES;
  names.push_back("emoji \U0001F600 folder");
  for (const auto& name : names) {
    auto folder = "C:\\Games\\" + name;
    auto script = antivirus_exclusion_script(folder);
    EXPECT_EQ(script.find(name), std::string::npos) << name;
    auto marker = script.find("'-EncodedCommand', '");
    ASSERT_NE(marker, std::string::npos);
    auto start = marker + std::string_view("'-EncodedCommand', '").size();
    auto encoded = script.substr(start, script.find('\'', start) - start);
    auto elevated = utf16le_to_utf8(base64_decode(encoded));
    auto at = elevated.find("-ExclusionPath ");
    ASSERT_NE(at, std::string::npos) << elevated;
    auto parsed = test::read_single_quoted(std::string_view(elevated).substr(at + 15));
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->value, folder);
    EXPECT_TRUE(parsed->rest.starts_with(" -ErrorAction Stop; exit 0 }")) << parsed->rest;
  }
}

}  // namespace
}  // namespace zarn::game_launch
