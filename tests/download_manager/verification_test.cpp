#include "download_manager/verification.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/events.hpp"
#include "common/output.hpp"
#include "main/call_helpers.hpp"
#include "platform/digest.hpp"
#include "support/temp_dir.hpp"
#include "support/test_commands.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;

// A game folder in a temporary directory, with manifest entries made from its files, and
// the check's progress events.
class GameFolder : public ::testing::Test {
 protected:
  zarn::GameFolder folder() const { return zarn::GameFolder(dir.path().string()); }
  Result<std::vector<GameFile>> verify(const Manifest& manifest) {
    return verify_game_folder(recorder, folder(), manifest);
  }

  GameFile file(const std::string& path, const std::string& content, bool write = true) {
    if (write) dir.write(path, content);
    return {path, content.size(), digest::sha1_hex(content), true};
  }
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> paths(const std::vector<GameFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.path);
    return out;
  }

  test::TempDir dir;
  std::mutex mutex_;
  std::vector<Json> events_;
  events::Sink recorder = [this](std::string_view name, const Json& payload) {
    std::lock_guard lock(mutex_);
    if (name == VERIFICATION_PROGRESS_EVENT) events_.push_back(payload);
  };
};

TEST_F(GameFolder, CleanUpComparesWholeNamesExactlyAndKeepsEverythingElse) {
  for (std::string name : {"Data.WZ", "Data.wz", "dll", "x.Img", "keep.txt", "List.wz", "noext"})
    dir.write(name, "x");
  dir.write("sub/old.wz", "x");
  fs::create_directory(dir / "folder.wz");
  fs::create_symlink(dir / "keep.txt", dir / "link.wz");
  Manifest m{"1", {file("List.wz", "x", false), file("data.wz", "y", false)}};

  out::Capture lines;
  clean_up_obsolete_files(folder(), m);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"List.wz", "folder.wz", "keep.txt", "link.wz", "noext",
                                            "sub"}));
  EXPECT_TRUE(fs::exists(dir / "sub/old.wz"));
  auto printed = lines.lines();
  ASSERT_EQ(printed.size(), 5u);
  EXPECT_EQ(printed.back().substr(0, 30), "Cleaned up 4 obsolete files: [");
  for (std::string name : {"Data.WZ", "Data.wz", "dll", "x.Img"}) {
    EXPECT_NE(std::find(printed.begin(), printed.end(), "Cleaned up obsolete file: " + name),
              printed.end())
        << name;
    EXPECT_NE(printed.back().find("\"" + name + "\""), std::string::npos) << name;
  }
}

TEST_F(GameFolder, ExactNameDecidesAndTheMissingSpellingIsFetched) {
  dir.write("Data.wz", "old");
  Manifest listed{"1", {file("Data.wz", "old", false)}};
  auto kept = verify(listed);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(kept->empty());
  EXPECT_TRUE(fs::exists(dir / "Data.wz"));

  Manifest other_case{"1", {file("data.wz", "new", false)}};
  auto fetched = verify(other_case);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_FALSE(fs::exists(dir / "Data.wz"));
  EXPECT_EQ(paths(*fetched), std::vector<std::string>{"data.wz"});
}

TEST_F(GameFolder, EmptyManifestCleansUpAndRepliesNothing) {
  dir.write("a.wz", "x");
  dir.write("b.txt", "x");
  auto r = verify({"1", {}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(fs::exists(dir / "a.wz"));
  EXPECT_TRUE(fs::exists(dir / "b.txt"));
  EXPECT_TRUE(events().empty());
}

TEST_F(GameFolder, EventPositionsSkipTheLauncherEntryAndCountOnlyEarlierEntries) {
  Manifest m{"1", {}};
  for (int i = 1; i <= 10; ++i) {
    std::string name = "f" + std::to_string(i) + ".dat";
    m.files.push_back(file(name, "content " + std::to_string(i), i % 2 == 0));  // odd ones missing
  }
  m.files[2] = file("Zarn-Launcher.exe", "launcher", false);
  auto r = verify(m);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"f1.dat", "f5.dat", "f7.dat", "f9.dat"}));

  auto seen = events();
  ASSERT_EQ(seen.size(), 9u);
  std::vector<std::uint64_t> positions;
  std::uint64_t found = 0, missing = 0;
  for (const auto& e : seen) {
    positions.push_back(e["current_file"]);
    EXPECT_EQ(e["total_files"], 10u);
    EXPECT_EQ(e["files_found"], found);
    EXPECT_EQ(e["files_missing"], missing);
    (e["current_file"].get<int>() % 2 == 0 ? found : missing) += 1;
  }
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{1, 2, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(
      seen[0].dump(),
      R"({"file":"f1.dat","current_file":1,"total_files":10,"files_found":0,"files_missing":0})");
}

TEST_F(GameFolder, OptionalAndRequiredEntries) {
  struct Case {
    std::string name;
    bool optional, required;
    std::string on_disk;  // "" for missing
    bool listed;
    std::string line;  // what follows the "Verifying file" line, if anything
  };
  const Case cases[] = {
      {"missing optional only", true, false, "", false, ""},
      {"missing optional and required", true, true, "", true, "File missing: a.dat"},
      {"missing required", false, true, "", true, "File missing: a.dat"},
      {"missing neither", false, false, "", true, "File missing: a.dat"},
      {"damaged optional", true, false, "wrong length", false, "Skipping optional file: a.dat"},
      {"damaged optional and required", true, true, "bad!", false, "Skipping optional file: a.dat"},
      {"wrong length", false, true, "wrong length", true, ""},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "a.dat");
    if (!c.on_disk.empty()) dir.write("a.dat", c.on_disk);
    GameFile entry = file("a.dat", "good", false);
    entry.optional = c.optional;
    entry.required = c.required;
    out::Capture lines;
    auto r = verify({"1", {entry}});
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->size(), c.listed ? 1u : 0u) << c.name;
    auto printed = lines.lines();
    // The first check of the folder also creates the default INI files and says so.
    std::erase_if(printed, [](const std::string& l) { return l.starts_with("Created default "); });
    ASSERT_GE(printed.size(), 3u) << c.name;
    EXPECT_EQ(printed[1], "Verifying file 1/1: a.dat") << c.name;
    EXPECT_EQ(printed.size() == 4 ? printed[2] : "", c.line) << c.name;
    EXPECT_EQ(printed.back(),
              "Verification complete. Files to download: " + std::to_string(c.listed ? 1 : 0));
  }
}

TEST_F(GameFolder, HashSizeOnlyAndCaseOfTheDigest) {
  GameFile good = file("good.dat", "hello");
  GameFile size_only = file("size.dat", "hello");
  dir.write("size.dat", "HELLO");  // same length, other bytes: accepted without reading
  size_only.verify_mode = "size_only";
  GameFile short_size_only = file("short.dat", "hello");
  dir.write("short.dat", "hell");
  short_size_only.verify_mode = "size_only";
  GameFile upper = file("upper.dat", "hello");
  std::transform(upper.sha1.begin(), upper.sha1.end(), upper.sha1.begin(), ::toupper);
  GameFile damaged = file("damaged.dat", "hello");
  dir.write("damaged.dat", "jello");
  GameFile other_mode = file("mode.dat", "hello");
  other_mode.verify_mode = "SIZE_ONLY";
  dir.write("mode.dat", "jello");

  out::Capture lines;
  auto r = verify({"1", {good, size_only, short_size_only, upper, damaged, other_mode}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(*r),
            (std::vector<std::string>{"short.dat", "upper.dat", "damaged.dat", "mode.dat"}));
  EXPECT_EQ((*r)[1], upper);  // the whole entry is handed on unchanged
  for (const std::string& line : std::vector<std::string>{
           "Starting verification of 6 files",
           "Verifying hash for: good.dat (size OK: 5 bytes)",
           "Hash OK for: good.dat",
           "Size-only verification for: size.dat (size OK: 5 bytes)",
           "Hash mismatch for damaged.dat: expected " + damaged.sha1 + ", got " +
               digest::sha1_hex("jello"),
       })
    EXPECT_TRUE(lines.contains(line)) << line;
}

TEST_F(GameFolder, PathsOutsideTheFolderAreNeverTouched) {
  test::TempDir elsewhere;
  elsewhere.write("victim.wz", "precious");
  auto outside = (elsewhere / "victim.wz").string();
  std::string relative_escape = fs::relative(elsewhere / "victim.wz", dir.path()).string();
  ASSERT_TRUE(relative_escape.starts_with(".."));
  Manifest m{"1",
             {file(outside, "x", false), file(relative_escape, "x", false),
              file("C:\\victim.wz", "x", false), file("a\\..\\..\\victim.wz", "x", false),
              file("sub\\inner.wz", "inner", false)}};
  dir.write("sub/inner.wz", "inner");
  out::Capture lines;
  auto r = verify(m);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->empty());
  auto seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["current_file"], 5u);
  EXPECT_EQ(seen[0]["files_found"], 0u);
  EXPECT_EQ(elsewhere.read("victim.wz"), "precious");
  for (const auto& line :
       {"Refused manifest entry " + outside + ": the path is absolute",
        "Refused manifest entry " + relative_escape + ": the path leaves the game folder",
        std::string("Refused manifest entry C:\\victim.wz: the path holds \":\""),
        std::string("Refused manifest entry a\\..\\..\\victim.wz: the path "
                    "leaves the game folder")})
    EXPECT_TRUE(lines.contains(line)) << line;
}

TEST_F(GameFolder, RefusedEntriesAreNamedWithTheirReasonAndNeverListed) {
  Manifest m{"1",
             {file("Data.wz:alt", "x", false), file("data/. ./x.wz", "x", false),
              file(".zarn-download/abc.download", "x", false), file("new\nline.wz", "x", false)}};
  out::Capture lines;
  auto r = verify(m);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(*r), std::vector<std::string>{"new\nline.wz"});
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(lines.lines(),
            (std::vector<std::string>{
                "Created default config.ini",
                "Created default chat_config.ini",
                "Created default map_rendering_settings.ini",
                "Starting verification of 4 files",
                "Refused manifest entry Data.wz:alt: the path holds \":\"",
                "Refused manifest entry data/. ./x.wz: the path has a name of dots and blanks only",
                "Refused manifest entry .zarn-download/abc.download: the path lies in the "
                "launcher's download folder",
                // A line break in a name stays inside its one line.
                "Verifying file 4/4: new\\nline.wz",
                "File missing: new\\nline.wz",
                "Verification complete. Files to download: 1",
            }));
}

TEST_F(GameFolder, FolderWhereAFileBelongsIsFetchedAgain) {
  fs::create_directories(dir / "Data.wz");
  auto r = verify({"1", {file("Data.wz", "x", false)}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(*r), std::vector<std::string>{"Data.wz"});
  EXPECT_TRUE(fs::is_directory(dir / "Data.wz"));
}

TEST_F(GameFolder, VerifyFilesCommandRepliesTheWrittenListOrTheArgumentError) {
  GameFile missing = file("m.wz", "x", false);
  missing.build = 3;
  Json args = {{"gamePath", dir.path().string()}, {"manifest", to_json(Manifest{"1", {missing}})}};
  test::TestCall ok("verify_files", "main", args);
  ASSERT_TRUE(test::guard_invoke(ok.call));
  auto answer = ok.wait();
  ASSERT_TRUE(answer.ok) << answer.body;
  EXPECT_EQ(answer.body, to_json(std::vector<GameFile>{missing}).dump());

  const std::pair<Json, std::string> bad[] = {
      {{{"gamePath", "x"}},
       "invalid args `manifest` for command `verify_files`: command verify_files missing required "
       "key manifest"},
      {{{"gamePath", "x"}, {"manifest", {{"version", "1"}}}},
       "invalid args `manifest` for command `verify_files`: missing field `files`"},
      {{{"gamePath", "x"}, {"manifest", "m"}},
       "invalid args `manifest` for command `verify_files`: invalid type: string \"m\", expected "
       "struct Manifest"},
  };
  for (const auto& [a, text] : bad) {
    test::TestCall t("verify_files", "main", a);
    ASSERT_TRUE(test::guard_invoke(t.call));
    EXPECT_EQ(t.wait().body, text);
  }
}

}  // namespace
}  // namespace zarn::download_manager

namespace zarn::download_manager {
namespace {

TEST(GameFolderDefaults, CheckCreatesTheMissingDefaultIniFilesAndKeepsExistingOnes) {
  test::TempDir dir;
  dir.write("config.ini", "[general]\nServerSelection=3\n");
  auto r = verify_game_folder(events::Sink{}, zarn::GameFolder(dir.path().string()), {"1", {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(dir.read("config.ini"), "[general]\nServerSelection=3\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "chat_config.ini"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "map_rendering_settings.ini"));
}

}  // namespace
}  // namespace zarn::download_manager
