#include "download_manager/whole_file_download.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/output.hpp"
#include "download_fixture.hpp"
#include "download_manager/commands.hpp"
#include "download_manager/download_run.hpp"
#include "download_manager/staging.hpp"
#include "support/file_size_limit.hpp"

namespace zarn::download_manager {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view EM_DASH = "\u2014";

class WholeFile : public DownloadTest {
 protected:
  Result<std::uint64_t> fetch(const GameFile& f) {
    return download_game_file(*services, folder(), f, RunPosition{0, 1, 0, f.size});
  }
  std::filesystem::path temporary(const GameFile& f) {
    return staging_files(folder(), f.path).download;
  }
};

TEST_F(WholeFile, FreshDownloadIsCheckedAndMovedIntoPlace) {
  auto f = publish("data/Skill.wz", pattern(300'000));
  std::filesystem::create_directories(game / "data");
  out::Capture lines;
  auto done = fetch(f);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, f.size);
  EXPECT_EQ(read_file(game / "data/Skill.wz"), pattern(300'000));
  EXPECT_FALSE(std::filesystem::exists(temporary(f)));
  EXPECT_EQ(lines.lines(), (std::vector<std::string>{
                               "Download attempt 1/3 for: data/Skill.wz",
                               "Verifying downloaded file hash for: data/Skill.wz",
                           }));
  auto request = primary.received().at(0);
  EXPECT_FALSE(request.header("Range").has_value());
  EXPECT_EQ(fallback.requests(key(f)), 0u);
  EXPECT_EQ(download_state().bytes_done.load(), f.size);
}

TEST_F(WholeFile, DroppedTransferResumesFromTheTemporaryFileOnTheNextAttempt) {
  auto f = publish("Base.wz", pattern(200'000));
  primary.fault(key(f), Fault::drop_after(70'000), 1);
  fallback.fault(key(f), Fault::drop_after(50'000), 1);
  out::Capture lines;
  auto done = fetch(f);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(game / "Base.wz"), pattern(200'000));
  // Attempts 2 and 3 ask the fallback first, each from where the last one stopped.
  EXPECT_TRUE(lines.contains("Found partial download: 70000 bytes already downloaded"));
  EXPECT_TRUE(lines.contains("Resuming download from byte 70000"));
  EXPECT_TRUE(lines.contains("Resuming download from byte 120000"));
  EXPECT_TRUE(lines.contains("Attempt 1 failed: Download error: "));
  EXPECT_EQ(fallback.received().at(0).header("Range"), "bytes=70000-");
  EXPECT_EQ(fallback.received().at(1).header("Range"), "bytes=120000-");
  EXPECT_EQ(primary.requests(key(f)), 1u);
  EXPECT_EQ(instant->sleeps(), (std::vector<Clock::Duration>{2s, 2s}));
}

TEST_F(WholeFile, LeftoverTemporaryFileAndTheMirrorsAnswersToTheRange) {
  struct Case {
    std::string name;
    std::string leftover;
    std::optional<Fault> fault;
    std::vector<std::string> lines;  // after the attempt line
    std::optional<std::string> range;
  };
  const std::string content = pattern(50'000);
  const std::string tail = "Server ignored Range header for F.wz (responded 200 OK) " +
                           std::string(EM_DASH) + " re-downloading from start";
  const Case cases[] = {
      {"empty leftover",
       "",
       std::nullopt,
       {"Found partial download: 0 bytes already downloaded"},
       std::nullopt},
      {"prefix, range honoured",
       content.substr(0, 20'000),
       std::nullopt,
       {"Found partial download: 20000 bytes already downloaded",
        "Resuming download from byte 20000"},
       "bytes=20000-"},
      {"prefix, range ignored",
       content.substr(0, 20'000),
       Fault::ignore_range(),
       {"Found partial download: 20000 bytes already downloaded",
        "Resuming download from byte 20000", tail},
       "bytes=20000-"},
      {"whole file already there",
       content,
       std::nullopt,
       {"Found partial download: 50000 bytes already downloaded",
        "Resuming download from byte 50000",
        "Server says range not satisfiable, re-downloading from start"},
       "bytes=50000-"},
      {"longer junk",
       std::string(60'000, 'j'),
       std::nullopt,
       {"Found partial download: 60000 bytes already downloaded",
        "Resuming download from byte 60000",
        "Server says range not satisfiable, re-downloading from start"},
       "bytes=60000-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = publish("F.wz", content);
    primary.clear_faults();
    if (c.fault) primary.fault(key(f), *c.fault);
    std::filesystem::remove(game / "F.wz");
    write_file(temporary(f), c.leftover);
    std::size_t before = primary.received().size();
    out::Capture lines;
    auto done = fetch(f);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(game / "F.wz"), content);
    EXPECT_FALSE(std::filesystem::exists(temporary(f)));
    auto got = lines.lines();
    ASSERT_GE(got.size(), c.lines.size() + 1);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 1 + c.lines.size()), c.lines);
    auto request = primary.received().at(before);
    EXPECT_EQ(request.header("Range"), c.range);
  }
}

TEST_F(WholeFile, PartialAnswerForAnotherRangeRestartsTheFileFromByteZero) {
  // The mirror's part would fit the partial file's length but not its place: a size-only
  // entry would be installed with the wrong bytes and never repaired.
  const std::string content = pattern(100'000);
  struct Case {
    std::string name;
    Fault lie;
    std::string_view verify_mode;
    std::string answered;
  };
  const Case cases[] = {
      {"labelled from byte 0", Fault::range_from_start(), "size_only", "bytes 0-59999/100000"},
      {"labelled from byte 0, hashed", Fault::range_from_start(), "", "bytes 0-59999/100000"},
      {"of an object of another size", Fault::range_of_total(100'001), "size_only",
       "bytes 40000-99999/100001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = publish("Ranged.wz", content);
    if (!c.verify_mode.empty()) f.verify_mode = std::string(c.verify_mode);
    primary.clear_faults();
    fallback.clear_faults();
    primary.fault(key(f), c.lie);
    std::filesystem::remove(game / "Ranged.wz");
    write_file(temporary(f), content.substr(0, 40'000));
    std::size_t primary_before = primary.received().size();
    std::size_t fallback_before = fallback.received().size();
    out::Capture lines;
    auto done = fetch(f);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(read_file(game / "Ranged.wz") == content);
    EXPECT_TRUE(lines.contains(fmt::format(
        "Attempt 1 failed: Failed to download Ranged.wz: {} answered the range {} to a request "
        "from byte 40000",
        primary.base(), c.answered)));
    EXPECT_EQ(primary.received().at(primary_before).header("Range"), "bytes=40000-");
    // The second attempt asks the fallback first, for the whole file.
    ASSERT_EQ(fallback.received().size(), fallback_before + 1);
    EXPECT_FALSE(fallback.received().at(fallback_before).header("Range"));
    auto found = std::ranges::count_if(lines.lines(), [](const std::string& l) {
      return l.starts_with("Found partial download");
    });
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(std::filesystem::exists(temporary(f)));
  }
}

TEST_F(WholeFile, TemporaryNameComesFromTheWholeTargetName) {
  auto wz = publish("data/Map.wz", pattern(40'000, 'A'));
  auto img = publish("data/Map.img", pattern(40'000, 'b'));
  auto tmp = publish("data/Map.tmp", pattern(40'000, 'c'));
  std::filesystem::create_directories(game / "data");
  // A partial download of one file is never taken as the start of another.
  write_file(temporary(wz), pattern(40'000, 'A').substr(0, 10'000));
  ASSERT_TRUE(fetch(img));
  EXPECT_EQ(read_file(temporary(wz)), pattern(40'000, 'A').substr(0, 10'000));
  // A real Map.tmp beside Map.wz survives its download, and Map.tmp itself downloads.
  write_file(game / "data/Map.tmp", "the game's own file");
  ASSERT_TRUE(fetch(wz));
  EXPECT_EQ(read_file(game / "data/Map.tmp"), "the game's own file");
  ASSERT_TRUE(fetch(tmp));
  EXPECT_EQ(read_file(game / "data/Map.tmp"), pattern(40'000, 'c'));
  EXPECT_EQ(read_file(game / "data/Map.wz"), pattern(40'000, 'A'));
  EXPECT_EQ(read_file(game / "data/Map.img"), pattern(40'000, 'b'));
}

TEST_F(WholeFile, TemporaryFilesLiveInTheStagingFolderUnderFixedLengthNames) {
  auto coll = publish("Data/coll.wz", pattern(60'000, 'c'));
  auto twin = publish("Data/coll.wz.zarn-download", pattern(30'000, 't'));
  auto longest = publish("Data/" + std::string(252, 'N') + ".wz", pattern(20'000, 'n'));
  auto long242 = publish("Data/" + std::string(239, 'M') + ".wz", pattern(20'000, 'm'));
  for (const auto& f : {coll, twin, longest, long242}) {
    EXPECT_EQ(temporary(f).parent_path(), game / ".zarn-download") << f.path;
    EXPECT_EQ(temporary(f).filename().string().size(), 49u) << f.path;
  }
  std::filesystem::create_directories(game / ".zarn-download");
  std::filesystem::create_directories(game / "Data");
  write_file(temporary(coll), pattern(60'000, 'c').substr(0, 10'000));
  out::Capture lines;
  // The entry named like the other's old temporary file is a file of its own.
  ASSERT_TRUE(fetch(twin));
  EXPECT_EQ(read_file(temporary(coll)), pattern(60'000, 'c').substr(0, 10'000));
  ASSERT_TRUE(fetch(coll));
  EXPECT_TRUE(lines.contains("Resuming download from byte 10000"));
  EXPECT_EQ(primary.received().back().header("Range"), "bytes=10000-");
  ASSERT_TRUE(fetch(longest));
  ASSERT_TRUE(fetch(long242));
  for (const auto& [f, seed] : {std::pair{coll, 'c'}, {twin, 't'}, {longest, 'n'}, {long242, 'm'}})
    EXPECT_EQ(read_file(game / f.path), pattern(f.size, seed)) << f.path;
  EXPECT_TRUE(std::filesystem::is_empty(game / ".zarn-download"));
}

TEST_F(WholeFile, PlantedLinkAtTheTemporaryNameIsNeverWrittenThrough) {
  test::TempDir elsewhere;
  elsewhere.write("victim", "precious bytes that are not the game's");
  auto f = publish("Base.wz", pattern(40'000));
  std::filesystem::create_directories(temporary(f).parent_path());
  std::filesystem::create_symlink(elsewhere / "victim", temporary(f));
  auto done = fetch(f);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(elsewhere.read("victim"), "precious bytes that are not the game's");
  EXPECT_EQ(read_file(game / "Base.wz"), pattern(40'000));
  // The link's target is no partial download: nothing is resumed from its length.
  EXPECT_FALSE(primary.received().at(0).header("Range").has_value());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary(f))));

  // Nor a split file's, whose parts folder is a link to somewhere else.
  auto split = publish_split("Map.wz", pattern(30'000, 'm'), 10'000);
  auto parts = staging_files(folder(), split.path).parts_folder;
  std::filesystem::create_symlink(elsewhere.path(), parts);
  ASSERT_TRUE(download_game_files(*services, folder(), {split}));
  EXPECT_EQ(read_file(game / "Map.wz"), pattern(30'000, 'm'));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(parts)));

  // Nor through a link in place of the staging folder.
  std::filesystem::remove_all(game / ".zarn-download");
  std::filesystem::create_symlink(elsewhere.path(), game / ".zarn-download");
  std::filesystem::remove(game / "Base.wz");
  auto refused = fetch(f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Failed after 3 attempts: Failed to create temp file for Base.wz: the download "
            "folder is a symbolic link");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
}

TEST_F(WholeFile, ObjectIsAskedForUnderTheEntryPathAsItStands) {
  struct Case {
    std::string path;
    std::string sent;     // the address's path after the digest, as sent
    std::string on_disk;  // where the file lands
  };
  const Case cases[] = {
      {"Data\\back\\slash.wz", "Data/back/slash.wz", "Data/back/slash.wz"},
      {"Data\\My Skill+1.wz", "Data/My%20Skill%2B1.wz", "Data/My Skill+1.wz"},
      {"Data/./dot.wz", "Data/./dot.wz", "Data/dot.wz"},
      {"Data//empty.wz", "Data//empty.wz", "Data/empty.wz"},
      {"My Data/#1?%.img", "My%20Data/%231%3F%25.img", "My Data/#1?%.img"},
  };
  std::vector<GameFile> files;
  for (const auto& c : cases) files.push_back(publish(c.path, "content of " + c.path));
  auto done = download_game_files(*services, folder(), files);
  ASSERT_TRUE(done) << done.error();
  auto got = primary.received();
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_TRUE(got[i].target.ends_with(files[i].sha1 + "/" + c.sent)) << got[i].target;
    EXPECT_EQ(read_file(game / c.on_disk), "content of " + c.path) << c.path;
  }
  EXPECT_EQ(fallback.server().total_requests(), 0u);
}

TEST_F(WholeFile, DiskErrorsNameTheEntry) {
  auto big = publish("data/Big.wz", pattern(60'000));
  std::filesystem::create_directories(game / "data");
  std::filesystem::create_directories(game / ".zarn-download");
  Result<std::uint64_t> done = 0;
  {
    test::FileSizeLimit limit(20'000);
    done = fetch(big);
  }
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "Failed after 3 attempts: Failed to write file data/Big.wz: File too large");

  std::string deep = std::string(300, 'x') + "/a.wz";
  auto too_long = publish(deep, "alpha");
  auto failed = download_game_files(*services, folder(), {too_long});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create directory for " + deep + ": File name too long");
}

TEST_F(WholeFile, MirrorAnswersAndTheAttemptErrors) {
  const std::string unreachable = "https://127.0.0.1:1/file/Zarnet";
  struct Case {
    std::string name;
    std::function<GameFile()> setup;
    std::string result;  // the error text, or "ok"
    std::vector<std::string> expected_lines;
  };
  // An entry of `size` bytes that both mirrors answer with 404.
  auto missing_everywhere = [&](std::uint64_t size) {
    return [&, size] {
      auto f = publish("Big.wz", "x");
      f.size = size;
      primary.fault(key(f), Fault::status(404));
      fallback.fault(key(f), Fault::status(404));
      return f;
    };
  };
  const Case cases[] = {
      {"primary 503, fallback 200",
       [&] {
         auto f = publish("A.wz", "alpha");
         primary.fault(key(f), Fault::status(503));
         return f;
       },
       "ok",
       {"Download recovered through object-storage fallback: A.wz"}},
      {"primary 404, fallback unreachable",
       [&] {
         auto f = publish("A.wz", "alpha");
         primary.fault(key(f), Fault::status(404));
         services->mirrors = {primary.base(), unreachable};
         return f;
       },
       "Failed after 3 attempts: Failed to download A.wz: HTTP 404 Not Found",
       {}},
      {"large file missing everywhere",
       missing_everywhere(600'000'000),
       "Failed after 3 attempts: Failed to download Big.wz: HTTP 404 - Large file not found. "
       "File size: 600000000 bytes",
       {}},
      {"file of exactly the limit missing",
       missing_everywhere(500'000'000),
       "Failed after 3 attempts: Failed to download Big.wz: HTTP 404 Not Found",
       {}},
      {"upper-case digest never passes",
       [&] {
         auto f = publish("A.wz", "alpha");
         std::string upper = f.sha1;
         for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
         primary.put_object_as(upper, "A.wz", "alpha");
         fallback.put_object_as(upper, "A.wz", "alpha");
         f.sha1 = upper;
         return f;
       },
       "Failed after 3 attempts: File A.wz failed hash verification (expected: ",
       {}},
      {"size only accepts other bytes of the right length",
       [&] {
         auto f = publish("A.wz", "alpha");
         f.verify_mode = "size_only";
         primary.fault(key(f), Fault::wrong_body());
         return f;
       },
       "ok",
       {"Size verification OK for: A.wz (5 bytes)"}},
      {"a verify mode in other letter case is hashed",
       [&] {
         auto f = publish("A.wz", "alpha");
         f.verify_mode = "Size_Only";
         primary.fault(key(f), Fault::wrong_body(), 1);
         return f;
       },
       "ok",
       {"Attempt 1 failed: File A.wz failed hash verification (expected: "}},
      {"a mirror that sends more than the size is cut off and the next attempt used",
       [&] {
         auto f = publish("A.wz", pattern(30'000));
         primary.fault(key(f), Fault::over_send(5'000'000));
         return f;
       },
       "ok",
       {"Attempt 1 failed: Download error: the mirror sent more than the 30000 bytes of A.wz",
        "Download recovered through object-storage fallback: A.wz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    primary.clear_faults();
    fallback.clear_faults();
    services->mirrors = {primary.base(), fallback.base()};
    std::filesystem::remove_all(game.path());
    std::filesystem::create_directories(game.path());
    auto f = c.setup();
    out::Capture lines;
    auto done = fetch(f);
    if (c.result == "ok") {
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(std::filesystem::file_size(game / f.path), f.size);
    } else {
      ASSERT_FALSE(done);
      EXPECT_TRUE(done.error().starts_with(c.result)) << done.error();
      EXPECT_FALSE(std::filesystem::exists(game / f.path));
    }
    for (const auto& l : c.expected_lines) EXPECT_TRUE(lines.contains(l)) << l;
  }
}

TEST_F(WholeFile, NoMirrorReachableNamesEveryMirror) {
  services->mirrors = {"https://127.0.0.1:1/a", "https://127.0.0.1:1/b"};
  GameFile f{"A.wz",       5,           std::string(40, '0'), true, false, std::nullopt,
             std::nullopt, std::nullopt};
  auto done = fetch(f);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with(
      "Failed after 3 attempts: Failed to download A.wz: All Zarn download mirrors failed for "
      "A.wz: https://127.0.0.1:1/b: could not connect"))
      << done.error();
  EXPECT_NE(done.error().find("; https://127.0.0.1:1/a: could not connect"), std::string::npos);
}

TEST_F(WholeFile, StalledTransferTimesOutAndTheNextAttemptResumes) {
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);
  auto f = publish("Slow.wz", pattern(100'000));
  primary.fault(key(f), Fault::stall_after(40'000), 1);
  out::Capture lines;
  auto run = std::async(std::launch::async, [&] { return fetch(f); });
  ASSERT_TRUE(eventually([&] { return download_state().bytes_done.load() == 40'000; }));
  // Once no byte has come for 300 s the attempt gives up and waits to retry.
  for (int i = 0; i < 20 && !manual->wait_for_sleepers(1, 100ms); ++i) manual->advance(300s);
  ASSERT_TRUE(manual->wait_for_sleepers(1));
  EXPECT_TRUE(lines.contains("Attempt 1 failed: Download error: timed out: no data arrived"));
  manual->advance(2s);
  auto done = run.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(game / "Slow.wz"), pattern(100'000));
  EXPECT_TRUE(lines.contains("Found partial download: 40000 bytes already downloaded"));
}

TEST_F(WholeFile, CancelDuringTheRetryPauseEndsBeforeTheNextAttempt) {
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);
  auto f = publish("A.wz", "alpha");
  primary.fault(key(f), Fault::status(500));
  fallback.fault(key(f), Fault::status(500));
  out::Capture lines;
  auto run = std::async(std::launch::async, [&] { return fetch(f); });
  ASSERT_TRUE(manual->wait_for_sleepers(1));
  download_state().cancel();
  manual->advance(2s);
  auto done = run.get();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Download cancelled");
  EXPECT_FALSE(lines.contains("Download attempt 2/3"));
}

TEST_F(WholeFile, TrickleSlowerThan1KiBASecondEndsTheAttemptAndTheNextResumes) {
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);
  auto f = publish("Slow.wz", pattern(400'000));
  primary.fault(key(f), Fault::trickle(512));
  // The next piece waits (in real time, bounded) until the client has the last one.
  auto pieces = std::make_shared<std::uint64_t>(0);
  primary.set_pace([manual, pieces] {
    for (int i = 0; i < 200 && download_state().bytes_done.load() < *pieces * 512; ++i)
      std::this_thread::sleep_for(1ms);
    ++*pieces;
    manual->advance(1s);
  });
  out::Capture lines;
  auto run = std::async(std::launch::async, [&] { return fetch(f); });
  ASSERT_TRUE(manual->wait_for_sleepers(1, 60s));
  EXPECT_TRUE(lines.contains(
      "Attempt 1 failed: Download error: timed out: slower than 1024 bytes per second for 300 s"));
  auto kept = std::filesystem::file_size(temporary(f));
  EXPECT_GT(kept, 100'000u);
  for (int i = 0; i < 100 && run.wait_for(10ms) != std::future_status::ready; ++i)
    manual->advance(2s);
  auto done = run.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(game / "Slow.wz"), pattern(400'000));
  EXPECT_TRUE(lines.contains(fmt::format("Resuming download from byte {}", kept)));
  EXPECT_EQ(fallback.received().at(0).header("Range"), fmt::format("bytes={}-", kept));
}

TEST_F(WholeFile, CancelAfterTheLastByteKeepsTheCompleteFile) {
  auto f = publish("Done.wz", pattern(200'000));
  primary.fault(key(f), Fault::hold_end());
  auto run = std::async(std::launch::async, [&] { return fetch(f); });
  ASSERT_TRUE(eventually([&] { return download_state().bytes_done.load() == f.size; }));
  download_state().cancel();
  primary.server().release_stalls();
  auto done = run.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(game / "Done.wz"), pattern(200'000));
  EXPECT_FALSE(std::filesystem::exists(temporary(f)));
}

// A mirror that never answers the request holds a cancel no longer than a tenth of a second
// or so: the wait for its head is abandoned, and no other mirror is asked.
TEST_F(WholeFile, CancelWhileTheHeadIsAwaitedEndsTheWaitAndAsksNoOtherMirror) {
  auto f = publish("A.wz", pattern(20'000));
  primary.fault(key(f), Fault::hold_head());
  out::Capture lines;
  auto run = std::async(std::launch::async, [&] { return fetch(f); });
  ASSERT_TRUE(eventually([&] { return primary.requests(key(f)) == 1; }));
  download_state().cancel();
  // The mirror stays silent and the clock stands still: the cancel alone ends the wait. (The
  // mirror is let go before the check, so a run that missed the cancel still ends.)
  auto ended = run.wait_for(20s);  // a tenth of a second or so, on a busy machine more
  primary.server().release_stalls();
  ASSERT_EQ(ended, std::future_status::ready);
  auto done = run.get();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Download cancelled");
  EXPECT_TRUE(lines.contains("Attempt 1 failed: Download cancelled"));
  EXPECT_FALSE(lines.contains("interrupted"));
  EXPECT_EQ(primary.requests(key(f)), 1u);
  EXPECT_EQ(fallback.requests(key(f)), 0u);
}

}  // namespace
}  // namespace zarn::download_manager
