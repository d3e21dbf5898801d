#include "download_manager/manifest_path.hpp"

#include <gtest/gtest.h>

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
  };
  for (const auto& path : outside) {
    EXPECT_FALSE(game_file_location(GameFolder("/games/zarn"), path)) << path;
    EXPECT_FALSE(names_file_in_game_folder(path)) << path;
  }
}

TEST(ManifestPath, ObjectAddressEncodesEverySegment) {
  const std::string base = "https://cdn.example/file/Zarnet";
  const std::pair<std::string, std::string> cases[] = {
      {"Data.wz", base + "/.objects/sha1/abc/Data.wz"},
      {"data\\My Skill.wz", base + "/.objects/sha1/abc/data/My%20Skill.wz"},
      {"x#1?.img", base + "/.objects/sha1/abc/x%231%3F.img"},
  };
  for (const auto& [path, address] : cases)
    EXPECT_EQ(object_address(base, "abc", path), address) << path;
  EXPECT_EQ(object_address(base, "a/b?", "x"), base + "/.objects/sha1/a%2Fb%3F/x");
  EXPECT_FALSE(object_address(base, "abc", "../x"));
}

}  // namespace
}  // namespace zarn::download_manager
