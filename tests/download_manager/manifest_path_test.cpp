#include "download_manager/manifest_path.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zarn::download_manager {
namespace {

TEST(ManifestPath, OnlyPathsInsideTheGameFolderAreJoined) {
  const std::pair<std::string, std::string> inside[] = {
      {"Data.wz", "Data.wz"},
      {"data/Skill.wz", "data/Skill.wz"},
      {"data\\Skill.wz", "data/Skill.wz"},
      {"./a//b.wz", "a/b.wz"},
      {"..a/b..", "..a/b.."},
      {"a b#c?.img", "a b#c?.img"},
  };
  for (const auto& [path, joined] : inside) {
    auto location = game_file_location(GameFolder("/games/zarn"), path);
    ASSERT_TRUE(location) << path;
    EXPECT_EQ(location->string(), "/games/zarn/" + joined) << path;
  }
  // Joined as the folder's path would join them: no second separator after a trailing one.
  const std::pair<std::string, std::string> folders[] = {
      {"/games/zarn/", "/games/zarn/data/Skill.wz"},
      {"/games/zarn\\", (std::filesystem::path("/games/zarn\\") / "data" / "Skill.wz").string()},
      {"zarn", "zarn/data/Skill.wz"},
  };
  for (const auto& [folder, joined] : folders)
    EXPECT_EQ(game_file_location(GameFolder(folder), "data\\Skill.wz")->string(), joined) << folder;
  const std::string outside[] = {
      "",
      "/etc/passwd",
      "\\Windows\\x.dll",
      "\\\\server\\share\\x",
      "C:\\x.dll",
      "c:x.dll",
      "..",
      "../x.wz",
      "a/../../x.wz",
      "a\\..\\..\\x.wz",
      "a/...",
      "a/.. /x",
      "data/",
      "data\\",
      ".",
      "./",
      "Data.wz:stream",
      std::string("a\0b", 3),
      ".zarn-download/x.wz",
      ".ZARN-Download\\x.wz",
      "./.zarn-download",
      // Windows trims the dots and blanks that end a name: these name the folder too.
      ".zarn-download./run.lock",
      ".zarn-download . \\run.lock",
      ".Zarn-Download.. /x.wz",
  };
  for (const auto& path : outside) {
    EXPECT_FALSE(game_file_location(GameFolder("/games/zarn"), path)) << path;
    EXPECT_FALSE(names_file_in_game_folder(path)) << path;
    EXPECT_TRUE(path_refusal(path)) << path;
  }
  EXPECT_FALSE(path_refusal("data/.zarn-download/x.wz"));
  EXPECT_FALSE(path_refusal(".zarn-download.old/x.wz"));
  EXPECT_EQ(path_refusal(".zarn-download./run.lock"),
            "the path lies in the launcher's download folder");
}

TEST(ManifestPath, EachRefusalSaysWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "the path is empty"},
      {"/etc/passwd", "the path is absolute"},
      {"C:\\x.dll", "the path holds \":\""},
      {"Data.wz:stream", "the path holds \":\""},
      {"data/", "the path ends in a separator"},
      {"a/../../x.wz", "the path leaves the game folder"},
      {"a/.. /x", "the path has a name of dots and blanks only"},
      {"a/   /x", "the path has a name of dots and blanks only"},
      {"./.", "the path names no file"},
      {".zarn-download/lock", "the path lies in the launcher's download folder"},
  };
  for (const auto& [path, reason] : cases) EXPECT_EQ(path_refusal(path), reason) << path;
  EXPECT_EQ(refused_entry("a/../x", "the path leaves the game folder"),
            "Refused manifest entry a/../x: the path leaves the game folder");
}

// Two spellings that Windows takes for one file are one file: either separator, empty and "."
// names, letter case, and the dots and blanks that end a name make no difference.
TEST(ManifestPath, APathNamesItsFileAsWindowsDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Data.wz", "data.wz"},   {"DATA\\Skill.WZ", "data/skill.wz"},
      {"./a//b.wz", "a/b.wz"},  {"data\\.\\Map.wz", "data/map.wz"},
      {"Map.wz.", "map.wz"},    {"a. /b.wz . ", "a/b.wz"},
      {"..a/b..c", "..a/b..c"}, {"a b#c?.img", "a b#c?.img"},
  };
  for (const auto& [path, file] : cases) EXPECT_EQ(named_file(path), file) << path;
  for (std::string path : {"", "../x.wz", "a/...", ".zarn-download/x", "C:x"})
    EXPECT_FALSE(named_file(path)) << path;
}

TEST(ManifestPath, AFileListedTwiceIsNamedAtItsSecondEntry) {
  auto entries = [](std::vector<std::string> paths) {
    std::vector<GameFile> files;
    for (std::size_t i = 0; i < paths.size(); ++i)
      files.push_back({paths[i], i, std::string(40, static_cast<char>('a' + i)), true});
    return files;
  };
  const std::pair<std::vector<std::string>, std::string> repeated[] = {
      {{"A.wz", "data/Map.wz", "B.wz", "data/Map.wz"},
       "Refused manifest entry data/Map.wz: the path is listed twice"},
      {{"data/Map.wz", "DATA\\map.wz"},
       "Refused manifest entry DATA\\map.wz: it names the same file as data/Map.wz"},
      {{"Map.wz", "./Map.wz. "},
       "Refused manifest entry ./Map.wz. : it names the same file as Map.wz"},
      {{"a/b.wz", "a//b.wz", "a/b.wz"},
       "Refused manifest entry a//b.wz: it names the same file as a/b.wz"},
  };
  for (const auto& [paths, text] : repeated) EXPECT_EQ(repeated_file(entries(paths)), text);
  // Paths that name no file of the folder count for none; different files are no repeat.
  EXPECT_FALSE(repeated_file(entries({"a.wz", "a.wz.bak", "b/a.wz", "../a.wz", "../a.wz"})));
  EXPECT_FALSE(repeated_file({}));
}

// Entries of one file that say the same of it (digest, size, flags) say one thing: they are
// taken as one, the first kept. Any difference makes them disagree.
TEST(ManifestPath, AgreeingRepeatsAreOneEntryAndOnlyDisagreeingOnesAreRefused) {
  const GameFile map{"data/Map.wz", 3, std::string(40, 'a'), true};
  auto with = [&](std::string path, auto change) {
    GameFile entry = map;
    entry.path = std::move(path);
    change(entry);
    return entry;
  };
  auto same = [](GameFile&) {};
  const GameFile other{"B.wz", 1, std::string(40, 'b'), true};
  const std::vector<GameFile> agreeing[] = {
      {map, map},
      {map, other, map, map},
      {map, with("DATA\\map.wz", same), with("./data//Map.wz ", same)},
  };
  for (const auto& files : agreeing) {
    EXPECT_FALSE(repeated_file(files)) << files.size();
    auto one = without_repeats(files);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.front(), map);
    EXPECT_EQ(one.size(), files.size() > 3 ? 2u : 1u);
  }
  struct Case {
    const char* name;
    std::function<void(GameFile&)> change;
  };
  const Case disagreeing[] = {
      {"digest", [](GameFile& f) { f.sha1 = std::string(40, 'c'); }},
      {"digest's letter case", [](GameFile& f) { f.sha1 = std::string(40, 'A'); }},
      {"size", [](GameFile& f) { f.size = 4; }},
      {"required", [](GameFile& f) { f.required = false; }},
      {"optional", [](GameFile& f) { f.optional = true; }},
      {"verify mode", [](GameFile& f) { f.verify_mode = "size_only"; }},
      {"build", [](GameFile& f) { f.build = 7; }},
      {"split parts", [](GameFile& f) { f.split_parts = std::vector<SplitPart>{}; }},
  };
  for (const auto& c : disagreeing) {
    EXPECT_EQ(repeated_file({map, with("data/Map.wz", c.change)}),
              "Refused manifest entry data/Map.wz: the path is listed twice")
        << c.name;
    EXPECT_EQ(without_repeats({map, with("data/Map.wz", c.change)}).size(), 2u) << c.name;
  }
}

TEST(ManifestPath, ObjectAddressEncodesEverySegment) {
  const std::string base = "https://cdn.example/file/Zarnet";
  const std::pair<std::string, std::string> cases[] = {
      {"Data.wz", base + "/.objects/sha1/abc/Data.wz"},
      {"data/My Skill.wz", base + "/.objects/sha1/abc/data/My%20Skill.wz"},
      {"x#1?.img", base + "/.objects/sha1/abc/x%231%3F.img"},
      // The path as the mirror stores it: "\\" separates folders, "." and empty names stay.
      {"Data\\back\\slash.wz", base + "/.objects/sha1/abc/Data/back/slash.wz"},
      {"Data\\/x\\.\\y.wz", base + "/.objects/sha1/abc/Data//x/./y.wz"},
      {"a b\\100%+1.wz", base + "/.objects/sha1/abc/a%20b/100%25%2B1.wz"},
      {"Data/./dot.wz", base + "/.objects/sha1/abc/Data/./dot.wz"},
      {"./a//b.wz", base + "/.objects/sha1/abc/./a//b.wz"},
      {"~a-b_c.d/%41", base + "/.objects/sha1/abc/~a-b_c.d/%2541"},
  };
  for (const auto& [path, address] : cases)
    EXPECT_EQ(object_address(base, "abc", path), address) << path;
  EXPECT_EQ(object_address(base, "a/b?", "x"), base + "/.objects/sha1/a%2Fb%3F/x");
  EXPECT_FALSE(object_address(base, "abc", "../x"));
}

}  // namespace
}  // namespace zarn::download_manager
