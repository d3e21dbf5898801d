#include "download_manager/verification.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/events.hpp"
#include "common/output.hpp"
#include "main/call_helpers.hpp"
#include "platform/crypto/digest.hpp"
#include "support/file_events.hpp"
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

// The clean-up knows a top-level entry by the name the download writes it under: "./Top.wz"
// and ".\\Top.wz" are Top.wz, so a check never deletes what the download just wrote. Letter
// case stays exact.
TEST_F(GameFolder, TopLevelEntriesAreKnownByTheNameTheDownloadWrites) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"./Top.wz", {"Top.wz"}},
      {".\\Top.wz", {"Top.wz"}},
      {".//./Top.wz", {"Top.wz"}},
      {"./top.wz", {}},
  };
  for (const auto& [listed, kept] : cases) {
    SCOPED_TRACE(listed);
    dir.write("Top.wz", "top");
    dir.write("Data.WZ", "x");
    Manifest m{"1", {file(listed, "top", false), file("./Data.wz", "d", false)}};
    clean_up_obsolete_files(folder(), m);
    EXPECT_EQ(fs::exists(dir / "Top.wz"), !kept.empty());
    EXPECT_FALSE(fs::exists(dir / "Data.WZ")) << "only Data.wz is listed";
  }
  // A check after the download finds the file in place, every time.
  dir.write("Top.wz", "top");
  Manifest top{"1", {file("./Top.wz", "top", false)}};
  for (int round = 0; round < 2; ++round) {
    auto listed = verify(top);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(listed->empty());
    EXPECT_EQ(dir.read("Top.wz"), "top");
  }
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

// Files of different lengths, the first one long, so that digests read ahead are ready out of
// manifest order; each with the lines the walk prints after its "Verifying file" line.
struct Listed {
  GameFile entry;
  std::vector<std::string> lines;
};

std::vector<Listed> mixed_entries(test::TempDir& dir) {
  std::string big(6 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
  std::vector<Listed> listed;
  auto add = [&](const std::string& path, const std::string& listed_content,
                 const std::string& on_disk, std::vector<std::string> lines) {
    if (!on_disk.empty()) dir.write(path, on_disk);
    listed.push_back(
        {{path, listed_content.size(), digest::sha1_hex(listed_content), true}, std::move(lines)});
  };
  add("big.dat", big, big,
      {"Verifying hash for: big.dat (size OK: 6291456 bytes)", "Hash OK for: big.dat"});
  add("a.dat", "alpha", "alpha",
      {"Verifying hash for: a.dat (size OK: 5 bytes)", "Hash OK for: a.dat"});
  add("bad.dat", "BRAVO", "bravo",
      {"Verifying hash for: bad.dat (size OK: 5 bytes)", "Hash mismatch for bad.dat: expected " +
                                                             digest::sha1_hex("BRAVO") + ", got " +
                                                             digest::sha1_hex("bravo")});
  add("gone.dat", "charlie", "", {"File missing: gone.dat"});
  add("short.dat", "delta", "delt", {});
  add("big2.dat", big.substr(1), big.substr(1),
      {"Verifying hash for: big2.dat (size OK: 6291455 bytes)", "Hash OK for: big2.dat"});
  add("e.dat", "echo", "echo",
      {"Verifying hash for: e.dat (size OK: 4 bytes)", "Hash OK for: e.dat"});
  return listed;
}

// The lines of the check after the default INI files, as the walk prints them.
std::vector<std::string> walk_lines(const out::Capture& capture) {
  auto lines = capture.lines();
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("Created default "); });
  return lines;
}

// Whether this process still has a file of `folder` open.
bool holds_file_in(const fs::path& folder) {
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = fs::read_symlink(fd.path(), ec);
    if (!ec && target.string().starts_with(folder.string())) return true;
  }
  return false;
}

TEST_F(GameFolder, DigestsReadAheadStillComeInManifestOrder) {
  auto listed = mixed_entries(dir);
  Manifest m{"1", {}};
  for (const auto& l : listed) m.files.push_back(l.entry);
  std::vector<std::string> expected{"Starting verification of 7 files"};
  for (std::size_t i = 0; i < listed.size(); ++i) {
    expected.push_back(fmt::format("Verifying file {}/7: {}", i + 1, listed[i].entry.path));
    expected.insert(expected.end(), listed[i].lines.begin(), listed[i].lines.end());
  }
  expected.push_back("Verification complete. Files to download: 3");

  out::Capture lines;
  auto r = verify(m);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"bad.dat", "gone.dat", "short.dat"}));
  EXPECT_EQ(walk_lines(lines), expected);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> counters;
  for (const auto& e : events()) counters.emplace_back(e["files_found"], e["files_missing"]);
  EXPECT_EQ(counters, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                          {0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 3}}));
}

// Many more entries than the readers look at ahead of the walk, so that each place of the
// look-ahead passes from entry to entry many times: every entry still gets the look of its
// own file. The damaged, missing and short files are spread over the whole manifest.
TEST_F(GameFolder, AManifestFarLongerThanTheLookAheadGetsEachEntrysOwnLook) {
  constexpr std::size_t COUNT = 6000;  // beyond the look-ahead of the most readers there are
  Manifest m{"1", {}};
  std::vector<std::string> expected{fmt::format("Starting verification of {} files", COUNT)};
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < COUNT; ++i) {
    const std::string path = fmt::format("many/{:04}.dat", i);
    const std::string content = fmt::format("{}:{}", i, std::string(i % 37, 'x'));
    std::string on_disk = content;
    if (i % 101 == 7) on_disk.back() = 'y';
    if (i % 89 == 5) on_disk.pop_back();
    if (i % 97 != 3) dir.write(path, on_disk);
    m.files.push_back({path, content.size(), digest::sha1_hex(content), true});
    expected.push_back(fmt::format("Verifying file {}/{}: {}", i + 1, COUNT, path));
    if (i % 97 == 3) {
      expected.push_back("File missing: " + path);
    } else if (on_disk.size() == content.size()) {
      expected.push_back(
          fmt::format("Verifying hash for: {} (size OK: {} bytes)", path, content.size()));
      expected.push_back(on_disk == content
                             ? "Hash OK for: " + path
                             : fmt::format("Hash mismatch for {}: expected {}, got {}", path,
                                           digest::sha1_hex(content), digest::sha1_hex(on_disk)));
    }
    if (on_disk != content || i % 97 == 3) missing.push_back(path);
  }
  expected.push_back(fmt::format("Verification complete. Files to download: {}", missing.size()));

  out::Capture lines;
  auto r = verify(m);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(*r), missing);
  EXPECT_EQ(walk_lines(lines), expected);
  EXPECT_EQ(events().size(), COUNT);
}

// A file with bytes that cannot be opened for reading. Root opens any file, but not a
// write-only attribute of the kernel.
std::optional<fs::path> unopenable_file(const test::TempDir& dir) {
  if (geteuid() != 0) {
    dir.write("locked.bin", std::string(4096, 'x'));
    fs::permissions(dir / "locked.bin", fs::perms::none);
    return dir / "locked.bin";
  }
  if (fs::exists("/sys/bus/pci/rescan")) return fs::path("/sys/bus/pci/rescan");
  return std::nullopt;
}

TEST_F(GameFolder, AFailureAtEntryKPrintsNothingOfTheEntriesAfterIt) {
  auto listed = mixed_entries(dir);
  auto unopenable = unopenable_file(dir);
  struct Case {
    std::string name;
    fs::path target;  // what the failing entry's link points at
    std::size_t k;    // its 1-based position
    std::string error_prefix;
  };
  // The files behind the failing one are read ahead while the walk waits for its digest. A
  // file of no bytes is never read, so the failing file has bytes: one that cannot be opened.
  if (!unopenable) GTEST_SKIP() << "no file here refuses to be opened";
  const std::string open_failed = "Failed to open file: ";
  std::vector<Case> cases{{"first", *unopenable, 1, open_failed},
                          {"after a long file", *unopenable, 2, open_failed},
                          {"in the middle", *unopenable, 5, open_failed},
                          {"last", *unopenable, 8, open_failed}};
  for (const auto& c : cases) {
    fs::remove(dir / "fails.dat");
    fs::create_symlink(c.target, dir / "fails.dat");
    GameFile failing{"fails.dat", fs::file_size(dir / "fails.dat"), std::string(40, '0'), true};
    Manifest m{"1", {}};
    for (const auto& l : listed) m.files.push_back(l.entry);
    m.files.insert(m.files.begin() + static_cast<std::ptrdiff_t>(c.k - 1), failing);
    std::vector<std::string> expected{"Starting verification of 8 files"};
    for (std::size_t i = 0; i + 1 < c.k; ++i) {
      expected.push_back(fmt::format("Verifying file {}/8: {}", i + 1, listed[i].entry.path));
      expected.insert(expected.end(), listed[i].lines.begin(), listed[i].lines.end());
    }
    expected.push_back(fmt::format("Verifying file {}/8: fails.dat", c.k));
    expected.push_back(
        fmt::format("Verifying hash for: fails.dat (size OK: {} bytes)", failing.size));
    events_.clear();

    out::Capture lines;
    auto r = verify(m);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << c.name << ": " << r.error();
    EXPECT_EQ(walk_lines(lines), expected) << c.name;
    auto seen = events();
    ASSERT_EQ(seen.size(), c.k) << c.name;
    EXPECT_EQ(seen.back()["file"], "fails.dat") << c.name;
    // The reads ahead of the failure are over before the answer.
    EXPECT_FALSE(holds_file_in(dir.path())) << c.name;
  }
}

TEST_F(GameFolder, EntriesReadAheadOfAFailureArePrintedNothingOf) {
  // The entry before the failing one starts the reads; the failing entry's progress event is
  // held until every file behind it has been read, so the walk meets the failure with their
  // digests taken.
  auto unopenable = unopenable_file(dir);
  if (!unopenable) GTEST_SKIP() << "no file here refuses to be opened";
  GameFile first = file("first.dat", "first");
  fs::create_symlink(*unopenable, dir / "fails.dat");
  const std::uint64_t failing_size = fs::file_size(dir / "fails.dat");
  Manifest m{"1", {first, {"fails.dat", failing_size, std::string(40, '0'), true}}};
  for (int i = 0; i < 8; ++i)
    m.files.push_back(file(fmt::format("after-{}.dat", i), "content " + std::to_string(i)));
  test::FileEvents files(dir.path());
  ASSERT_TRUE(files.watching());
  std::set<std::string> read_ahead;
  int progress_events = 0;
  events::Sink held = [&](std::string_view, const Json& payload) {
    ++progress_events;
    if (payload["file"] != "fails.dat") return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_ahead.size() < 8 && std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : files.take())
        if (e.name.starts_with("after-") && (e.mask & IN_ACCESS) != 0) read_ahead.insert(e.name);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };

  out::Capture lines;
  auto r = verify_game_folder(held, folder(), m);
  ASSERT_EQ(read_ahead.size(), 8u) << "the files behind the failing entry were not read ahead";
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to open file: ")) << r.error();
  EXPECT_EQ(walk_lines(lines),
            (std::vector<std::string>{
                "Starting verification of 10 files",
                "Verifying file 1/10: first.dat",
                "Verifying hash for: first.dat (size OK: 5 bytes)",
                "Hash OK for: first.dat",
                "Verifying file 2/10: fails.dat",
                fmt::format("Verifying hash for: fails.dat (size OK: {} bytes)", failing_size),
            }));
  EXPECT_EQ(progress_events, 2);
  EXPECT_FALSE(holds_file_in(dir.path()));
}

TEST_F(GameFolder, AFileOfNoBytesHasTheDigestOfNothing) {
  GameFile empty = file("empty.dat", "");
  GameFile claims = file("claims.dat", "");
  claims.sha1 = digest::sha1_hex("x");
  GameFile grown = file("grown.dat", "", /*write=*/false);
  dir.write("grown.dat", "x");

  out::Capture lines;
  auto r = verify(Manifest{"1", {empty, claims, grown}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"claims.dat", "grown.dat"}));
  EXPECT_EQ(walk_lines(lines),
            (std::vector<std::string>{
                "Starting verification of 3 files",
                "Verifying file 1/3: empty.dat",
                "Verifying hash for: empty.dat (size OK: 0 bytes)",
                "Hash OK for: empty.dat",
                "Verifying file 2/3: claims.dat",
                "Verifying hash for: claims.dat (size OK: 0 bytes)",
                "Hash mismatch for claims.dat: expected " + digest::sha1_hex("x") +
                    ", got da39a3ee5e6b4b0d3255bfef95601890afd80709",
                "Verifying file 3/3: grown.dat",
                "Verification complete. Files to download: 2",
            }));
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

TEST_F(GameFolder, WhatStandsAtAFilesPlaceIsJudgedByWhatItReaches) {
  // A FIFO is fetched again without waiting for a writer; the player's own links, to a file or
  // to a folder moved elsewhere, reach the files they point at.
  test::TempDir elsewhere;
  ASSERT_EQ(::mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
  GameFile linked = file("linked.dat", "linked bytes", false);
  elsewhere.write("target.dat", "linked bytes");
  fs::create_symlink(elsewhere / "target.dat", dir / "linked.dat");
  elsewhere.write("moved/inner.dat", "inner");
  fs::create_symlink(elsewhere / "moved", dir / "Moved");
  GameFile inner = file("Moved/inner.dat", "inner", false);
  fs::create_symlink(elsewhere / "nowhere", dir / "dangling.dat");
  Manifest m{"1", {file("pipe.dat", "x", false), linked, inner, file("dangling.dat", "y", false)}};

  out::Capture lines;
  auto r = verify(m);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(paths(*r), (std::vector<std::string>{"pipe.dat", "dangling.dat"}));
  EXPECT_EQ(walk_lines(lines), (std::vector<std::string>{
                                   "Starting verification of 4 files",
                                   "Verifying file 1/4: pipe.dat",
                                   "Verifying file 2/4: linked.dat",
                                   "Verifying hash for: linked.dat (size OK: 12 bytes)",
                                   "Hash OK for: linked.dat",
                                   "Verifying file 3/4: Moved/inner.dat",
                                   "Verifying hash for: Moved/inner.dat (size OK: 5 bytes)",
                                   "Hash OK for: Moved/inner.dat",
                                   "Verifying file 4/4: dangling.dat",
                                   "File missing: dangling.dat",
                                   "Verification complete. Files to download: 2",
                               }));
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

// Names like the launcher's temporaries are the player's to use too: the check that creates
// the INI files leaves a player's files of such names alone.
TEST(GameFolderDefaults, ThePlayersFilesNamedLikeTemporariesAreLeftAlone) {
  test::TempDir dir;
  const std::string players[] = {"chat_config.ini.4242-0.tmp",
                                 "chat_config.ini.0123456789abcdef.tmp",
                                 "map_rendering_settings.ini.1-1.tmp"};
  for (const auto& name : players) dir.write(name, "the player's copy");
  auto r = verify_game_folder(events::Sink{}, zarn::GameFolder(dir.path().string()), {"1", {}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "chat_config.ini"));
  for (const auto& name : players) EXPECT_EQ(dir.read(name), "the player's copy") << name;
}

}  // namespace
}  // namespace zarn::download_manager
