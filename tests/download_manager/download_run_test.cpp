#include "download_manager/download_run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "common/output.hpp"
#include "download_fixture.hpp"
#include "download_manager/commands.hpp"
#include "download_manager/split_download.hpp"
#include "download_manager/staging.hpp"
#include "download_manager/verification.hpp"
#include "download_manager/whole_file_download.hpp"
#include "main/call_helpers.hpp"
#include "main/command_table.hpp"
#include "platform/files.hpp"
#include "support/planted_files.hpp"
#include "support/test_commands.hpp"

namespace zarn::download_manager {
namespace {

using namespace std::chrono_literals;

class DownloadRun : public DownloadTest {
 protected:
  Status run(const std::vector<GameFile>& files) {
    return download_game_files(*services, folder(), files);
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& e : events.all()) out.push_back(e["file"].get<std::string>());
    return out;
  }
  // A control command's body, as its own task would run it.
  static void control(Result<Json> (*body)(const command::CommandContext&)) {
    command::CommandContext ctx{"control", "main", *test::current_services()};
    (void)body(ctx);
  }
};

TEST_F(DownloadRun, EmptyListAndLauncherOnlyListComplete) {
  out::Capture lines;
  ASSERT_TRUE(run({}));
  EXPECT_EQ(status(), "completed");
  EXPECT_TRUE(events.all().empty());

  GameFile launcher{"Zarn-Launcher.EXE", 1000,         std::string(40, '0'), true, false,
                    std::nullopt,        std::nullopt, std::nullopt};
  ASSERT_TRUE(run({launcher}));
  EXPECT_EQ(status(), "completed");
  EXPECT_TRUE(lines.contains("Downloading file: Zarn-Launcher.EXE (size: 1000 bytes)"));
  EXPECT_FALSE(std::filesystem::exists(game / "Zarn-Launcher.EXE"));
  EXPECT_EQ(primary.server().total_requests(), 0u);
  ASSERT_EQ(events.all().size(), 1u);
  EXPECT_EQ(events.all()[0]["file"], "Preparing downloads...");
  EXPECT_EQ(events.all()[0]["total_bytes"], 1000);
}

TEST_F(DownloadRun, FirstFailingFileEndsTheRunWithStatusError) {
  auto good = publish("A.wz", "alpha");
  auto bad = publish("B.wz", "bravo");
  auto later = publish("C.wz", "charlie");
  primary.fault(key(bad), Fault::status(500));
  fallback.fault(key(bad), Fault::status(500));
  auto done = run({good, bad, later});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "Failed after 3 attempts: Failed to download B.wz: HTTP 500 Internal Server Error");
  EXPECT_EQ(status(), "error");
  EXPECT_EQ(read_file(game / "A.wz"), "alpha");
  EXPECT_EQ(primary.requests(key(later)) + fallback.requests(key(later)), 0u);
}

TEST_F(DownloadRun, EarlyFailuresLeaveStatusErrorNotDownloading) {
  struct Case {
    std::string name;
    std::function<GameFile()> setup;
    std::string error_start;
  };
  const auto missing_ca = game.path().parent_path() / "no-such-ca.pem";
  const Case cases[] = {
      {"parent folder is a file",
       [&] {
         write_file(game / "data", "a file where the folder belongs");
         return publish("data/A.wz", "alpha");
       },
       "Failed to create directory for data/A.wz: Not a directory"},
      {"split client cannot be made",
       [&] {
         services->http.trusted_ca_file = missing_ca;
         return publish_split("S.wz", pattern(20'000), 10'000);
       },
       "Failed to create split download client: "},
      {"whole-file client cannot be made",
       [&] {
         services->http.trusted_ca_file = missing_ca;
         return publish("W.wz", "whiskey");
       },
       "Failed after 3 attempts: Failed to create client: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    process_state::reset_all_for_tests();
    services->http.trusted_ca_file = test::HttpServer::ca_file();
    std::filesystem::remove_all(game.path());
    std::filesystem::create_directories(game.path());
    auto f = c.setup();
    auto done = run({f});
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with(c.error_start)) << done.error();
    EXPECT_EQ(status(), "error");
  }
  services->http.trusted_ca_file = test::HttpServer::ca_file();
}

TEST_F(DownloadRun, TheSharedClientTrustsOnlyWhatTheServicesTrust) {
  auto f = publish("A.wz", "alpha");
  ASSERT_TRUE(run({f}));
  // The client of the first run stays open; other services must not inherit it.
  services->http.trusted_ca_file = game.path().parent_path() / "no-such-ca.pem";
  std::filesystem::remove(game / "A.wz");
  auto done = run({f});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Failed after 3 attempts: Failed to create client: "))
      << done.error();
  EXPECT_FALSE(std::filesystem::exists(game / "A.wz"));
}

TEST_F(DownloadRun, SplitFileIsJoinedInNumberOrderAndReplacesTheTarget) {
  const std::string content = pattern(250'000);
  auto f = publish_split("data/Map.wz", content, 100'000);
  std::swap(f.split_parts->at(0), f.split_parts->at(1));  // listed 2, 1, 3
  std::filesystem::create_directories(game / "data");
  write_file(game / "data/Map.wz", "old map");
  write_file(game / "data/Map.parts", "the game's own file");
  out::Capture lines;
  ASSERT_TRUE(run({f}));
  EXPECT_EQ(read_file(game / "data/Map.wz"), content);
  EXPECT_EQ(read_file(game / "data/Map.parts"), "the game's own file");
  auto files = staging_files(folder(), "data/Map.wz");
  EXPECT_FALSE(std::filesystem::exists(files.parts_folder));
  EXPECT_FALSE(std::filesystem::exists(files.assembled));
  EXPECT_EQ(status(), "completed");
  auto got = primary.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0].path.ends_with("/data/Map.wz.part002"));
  EXPECT_EQ(fallback.server().total_requests(), 0u);
  EXPECT_EQ(download_state().bytes_done.load(), content.size());
  // With the clock standing still no chunk event is due: only the run start and assembly.
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"Preparing downloads...", "data/Map.wz (assembling)"}));
  auto assembling = events.all().back();
  EXPECT_EQ(assembling["can_resume"], false);
  EXPECT_EQ(assembling["bytes_downloaded"], content.size());
  EXPECT_EQ(assembling["progress"], 100.0);
}

TEST_F(DownloadRun, SplitPartsOfABackslashPathAreAskedForInTheirFolders) {
  // The mirrors' object trees hold data/Skill.wz.part001: a "\\" is a folder there too.
  const std::string content = pattern(25'000, 's');
  auto f = publish_split("data\\Skill.wz", content, 10'000);
  ASSERT_TRUE(run({f}));
  EXPECT_EQ(read_file(game / "data/Skill.wz"), content);
  auto got = primary.received();
  ASSERT_EQ(got.size(), 3u);
  for (std::uint32_t n = 1; n <= 3; ++n) {
    EXPECT_TRUE(got[n - 1].target.ends_with(fmt::format("/data/Skill.wz.part{:03}", n)))
        << got[n - 1].target;
    EXPECT_EQ(primary.requests(part_key(f, n)), 1u);
  }
  EXPECT_EQ(fallback.server().total_requests(), 0u);
}

TEST_F(DownloadRun, SplitChunkEventsComeAtMostOncePerInterval) {
  // Each reading of the clock moves it 30 ms on, so chunk events fall due now and then.
  auto ticking = std::make_shared<test::TickingClock>(30ms);
  set_clock_for_tests(ticking);
  std::mutex mutex;
  std::vector<std::pair<Clock::Instant, Json>> seen;
  services->events = [&](std::string_view, const Json& payload) {
    std::lock_guard lock(mutex);
    seen.emplace_back(ticking->peek(), payload);
  };
  // Parts larger than what the client holds back, so each comes in several chunks.
  auto f = publish_split("Big.wz", pattern(9'000'000), 3'000'000);
  ASSERT_TRUE(run({f}));
  services->events = nullptr;
  std::optional<Clock::Instant> last;
  std::size_t chunk_events = 0;
  std::uint64_t bytes = 0;
  for (const auto& [at, e] : seen) {
    if (!e["file"].get<std::string>().starts_with("Big.wz (part ")) continue;
    ++chunk_events;
    if (last) {
      EXPECT_GE(at - *last, 100ms);
    }
    last = at;
    EXPECT_EQ(e["can_resume"], false);
    EXPECT_EQ(e["state"], "downloading");
    // The speed of the bytes so far, and the time the rest takes at it. A speed needs two
    // measurements, which the first event may come before when its chunk was the first.
    const double speed = e["speed"].get<double>();
    if (chunk_events > 1) {
      EXPECT_GT(speed, 0.0) << e.dump();
    }
    const auto left = 9'000'000 - e["bytes_downloaded"].get<std::uint64_t>();
    if (speed > 0.0) {
      EXPECT_EQ(e["time_remaining"], static_cast<std::uint64_t>(static_cast<double>(left) / speed));
    } else {
      EXPECT_EQ(e["time_remaining"], 0u);
    }
    EXPECT_EQ(e["total_bytes"], 9'000'000);
    EXPECT_GE(e["bytes_downloaded"].get<std::uint64_t>(), bytes);
    bytes = e["bytes_downloaded"].get<std::uint64_t>();
  }
  EXPECT_GT(chunk_events, 0u);
}

TEST_F(DownloadRun, SplitPartFaultsOnThePrimaryAreServedByTheFallback) {
  struct Case {
    std::string name;
    Fault fault;
    std::string recorded;
  };
  const Case cases[] = {
      {"corrupted part", Fault::wrong_body(), "part 2 failed hash verification"},
      {"part too long", Fault::over_send(3'000'000), "part 2 had an unexpected size"},
      {"part too short", Fault::drop_after(10), "download stream error: "},
      {"part refused", Fault::status(416), "HTTP 416 Range Not Satisfiable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = pattern(90'000, 'k');
    auto f = publish_split("Map.wz", content, 30'000);
    primary.clear_faults();
    primary.fault(part_key(f, 2), c.fault);
    // Both mirrors fail part 3: the run ends, naming both causes, and leaves no parts behind.
    fallback.fault(part_key(f, 3), Fault::status(503));
    primary.fault(part_key(f, 3), Fault::status(404));
    auto lines = std::make_unique<out::Capture>();
    auto done = run({f});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), fmt::format("Failed to download part 3 from all mirrors: {}: HTTP 404 "
                                        "Not Found; {}: HTTP 503 Service Unavailable",
                                        primary.base(), fallback.base()));
    EXPECT_TRUE(
        lines->contains("Split download recovered through object-storage fallback: "
                        "Map.wz part 2"));
    lines.reset();  // one capture at a time
    EXPECT_EQ(status(), "error");
    EXPECT_FALSE(std::filesystem::exists(staging_files(folder(), "Map.wz").parts_folder));

    fallback.clear_faults();
    primary.fault(part_key(f, 3), Fault::status(200), 0);
    out::Capture again;
    ASSERT_TRUE(run({f}));
    EXPECT_EQ(read_file(game / "Map.wz"), content);
    EXPECT_TRUE(
        again.contains("Split download recovered through object-storage fallback: "
                       "Map.wz part 2"));
    std::filesystem::remove(game / "Map.wz");
  }
}

TEST_F(DownloadRun, SplitListsThatCannotBeAssembled) {
  const std::string content = pattern(90'000);
  auto gap = publish_split("Gap.wz", content, 30'000);
  gap.split_parts->pop_back();
  gap.split_parts->at(1) = {3, 30'000, gap.split_parts->at(1).sha1};
  // Parts 1 and 3 only: both are fetched, and joining looks for part002.
  primary.put_object_as(gap.split_parts->at(1).sha1, "Gap.wz.part003",
                        content.substr(30'000, 30'000));
  auto done = run({gap});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Failed to open part 2: ")) << done.error();

  auto wrong = publish_split("Wrong.wz", content, 30'000);
  wrong.sha1 = std::string(40, 'f');
  done = run({wrong});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Assembled file Wrong.wz failed hash verification");
  EXPECT_FALSE(std::filesystem::exists(staging_files(folder(), "Wrong.wz").parts_folder));
  EXPECT_FALSE(std::filesystem::exists(staging_files(folder(), "Wrong.wz").assembled));
  EXPECT_FALSE(std::filesystem::exists(game / "Wrong.wz"));

  // An empty part list is a whole-file download.
  auto whole = publish("Whole.wz", content);
  whole.split_parts = std::vector<SplitPart>{};
  ASSERT_TRUE(run({whole}));
  EXPECT_EQ(read_file(game / "Whole.wz"), content);
}

// The transfer is held mid-way by the mirror until the test lets it go on.
class HeldTransfer : public DownloadRun {
 protected:
  void SetUp() override {
    DownloadRun::SetUp();
    set_clock_for_tests(manual);
  }
  // A file whose object (or first part) the mirror goes silent in, 100,000 bytes into its body.
  GameFile publish_held(const std::string& path, bool split) {
    const std::string content = pattern(400'000);
    GameFile f = split ? publish_split(path, content, 200'000) : publish(path, content);
    held = split ? part_key(f, 1) : key(f);
    primary.fault(held, Fault::stall_after(100'000), 1);
    return f;
  }
  GameFile start_held(const std::string& path, bool split) {
    GameFile f = publish_held(path, split);
    result = std::async(std::launch::async, [this, f] { return run({f}); });
    return f;
  }
  std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>();
  std::future<Status> result;
  std::string held;  // the object whose answer the mirror holds
};

TEST_F(HeldTransfer, PauseHoldsTheTransferAndResumeFinishesIt) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "whole");
    auto f = start_held(split ? "S.wz" : "W.wz", split);
    ASSERT_TRUE(eventually([&] { return primary.requests(held) > 0; }));
    control(pause_download_command);
    primary.server().release_stalls();
    ASSERT_TRUE(manual->wait_for_sleepers(1));
    auto before = download_state().bytes_done.load();
    EXPECT_LT(before, 400'000u);
    if (!split) {
      auto last = events.all().back();
      EXPECT_EQ(last["state"], "paused");
      EXPECT_EQ(last["file"], "W.wz");
    }
    manual->advance(500ms);
    ASSERT_TRUE(manual->wait_for_sleepers(1));
    EXPECT_EQ(download_state().bytes_done.load(), before);
    control(resume_download_command);
    // The run may still be between two polls; move time on until it has seen the resume.
    for (int i = 0; i < 1000 && result.wait_for(10ms) != std::future_status::ready; ++i)
      manual->advance(500ms);
    auto done = result.get();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(game / f.path), pattern(400'000));
    EXPECT_EQ(status(), "completed");
    primary.clear_faults();
  }
}

// A mirror gone silent in the middle of a body holds a cancel no longer than a tenth of a
// second or so, whatever its time limits: neither the mirror nor the clock moves here.
TEST_F(HeldTransfer, CancelEndsATransferStalledMidBodyWithinASecond) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "whole");
    reset_download_state();
    auto f = start_held(split ? "S.wz" : "W.wz", split);
    ASSERT_TRUE(eventually([&] { return primary.requests(held) > 0; }));
    ASSERT_TRUE(eventually([&] { return download_state().bytes_done.load() >= 100'000; }));
    control(cancel_download_command);
    // The cancel takes a tenth of a second or so; the bound leaves room for a busy machine, and
    // with the mirror silent and the clock standing still nothing else could end the wait.
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    auto done = result.get();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Download cancelled");
    EXPECT_EQ(status(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(game / f.path));
    if (split) {
      EXPECT_FALSE(std::filesystem::exists(staging_files(folder(), f.path).parts_folder));
    } else {
      // The bytes before the silence stay for the next run to resume from.
      EXPECT_EQ(std::filesystem::file_size(staging_files(folder(), f.path).download), 100'000u);
    }
    // The cancelled run asked no mirror again.
    EXPECT_EQ(primary.requests(held), 1u);
    EXPECT_EQ(fallback.server().total_requests(), 0u);
    primary.server().release_stalls();
    primary.clear_faults();
  }
}

// What the window's Cancel and then its Download button send: cancel_download, then
// reset_download and download_files. The reset withdraws the cancel for the new run only: the
// run it called off ends all the same, although its mirror stays silent, and the new run is
// neither held by it nor by anything it left.
TEST_F(HeldTransfer, AResetAfterTheCancelNeitherRevivesTheCalledOffRunNorHoldsTheNext) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "whole");
    GameFile f = publish_held(split ? "S.wz" : "W.wz", split);
    const Json args = {{"gamePath", game.path().string()},
                       {"files", to_json(std::vector<GameFile>{f})}};
    reset_download_state();
    test::TestCall first("download_files", "main", args);
    ASSERT_TRUE(test::guard_invoke(first.call));
    ASSERT_TRUE(eventually([&] { return primary.requests(held) > 0; }));
    ASSERT_TRUE(eventually([&] { return download_state().bytes_done.load() >= 100'000; }));
    EXPECT_EQ(test::call_from_main("cancel_download").body, "null");
    EXPECT_EQ(test::call_from_main("reset_download").body, "null");
    EXPECT_EQ(test::call_from_main("get_download_state").body, R"("idle")");
    // Neither the mirror nor the clock moves: the cancel ends the first run by itself.
    auto ended = first.wait(1s);
    EXPECT_FALSE(ended.ok);
    EXPECT_EQ(ended.body, "Download cancelled");

    out::Capture lines;
    test::TestCall second("download_files", "main", args);
    ASSERT_TRUE(test::guard_invoke(second.call));
    auto answer = second.wait();
    EXPECT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(answer.body, "null");
    EXPECT_FALSE(lines.contains("Waiting for " + f.path + ": another download is fetching it"));
    EXPECT_EQ(read_file(game / f.path), pattern(400'000));
    EXPECT_EQ(test::call_from_main("get_download_state").body, R"("completed")");
    // One request of each run: the first asked nothing after its cancel.
    EXPECT_EQ(primary.requests(held), 2u);
    if (!split) {
      EXPECT_TRUE(lines.contains("Resuming download from byte 100000"));
    }
    primary.server().release_stalls();
    primary.clear_faults();
    std::filesystem::remove(game / f.path);
  }
}

// Through the command table: the cancel is the reply the front end gets, and the run's state
// stays the cancel's, whether it met the whole file's body or a part's.
TEST_F(HeldTransfer, ACancelledRunIsTheDownloadCommandsReply) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "whole");
    GameFile f = publish_held(split ? "S.wz" : "W.wz", split);
    test::TestCall download(
        "download_files", "main",
        {{"gamePath", game.path().string()}, {"files", to_json(std::vector<GameFile>{f})}});
    ASSERT_TRUE(test::guard_invoke(download.call));
    ASSERT_TRUE(eventually([&] { return primary.requests(held) > 0; }));
    EXPECT_EQ(test::call_from_main("cancel_download").body, "null");
    primary.server().release_stalls();
    auto answer = download.wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "Download cancelled");
    EXPECT_EQ(test::call_from_main("get_download_state").body, R"("cancelled")");
    EXPECT_FALSE(std::filesystem::exists(game / f.path));
    primary.clear_faults();
  }
}

TEST_F(HeldTransfer, TransferThatKeepsProgressingIsNeverCutByItsLength) {
  // Counts its readings, so the test knows the transfer has looked at the time it was moved to.
  class ReadClock : public ManualClock {
   public:
    Instant now() override {
      ++reads;
      return ManualClock::now();
    }
    std::atomic<int> reads{0};
  };
  auto reading = std::make_shared<ReadClock>();
  set_clock_for_tests(reading);
  auto f = publish("Long.wz", pattern(600'000));
  primary.fault(key(f), Fault::stall_every(100'000), 1);
  out::Capture lines;
  result = std::async(std::launch::async, [this, f] { return run({f}); });
  // Five waits of 70 s for the next bytes: the request lasts 350 s by the clock, and its
  // bytes come faster than 1 KiB a second.
  for (std::uint64_t got : {100'000u, 200'000u, 300'000u, 400'000u, 500'000u}) {
    ASSERT_TRUE(eventually([&] { return download_state().bytes_done.load() == got; }));
    reading->advance(70s);
    // A transfer that gives up stops reading the clock; the checks below then tell why.
    int seen = reading->reads.load();
    (void)eventually([&] { return reading->reads.load() >= seen + 5; });
    primary.server().release_stalls();
  }
  // A transfer cut short waits to retry; moving time on lets the run end all the same.
  for (int i = 0; i < 1000 && result.wait_for(10ms) != std::future_status::ready; ++i)
    reading->advance(2s);
  auto done = result.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(lines.contains("Attempt 1 failed"));
  EXPECT_EQ(primary.requests(key(f)), 1u);
  EXPECT_EQ(read_file(game / "Long.wz"), pattern(600'000));
}

TEST_F(HeldTransfer, SecondRunWaitsForTheFileTheFirstIsFetching) {
  auto f = start_held("Shared.wz", false);
  ASSERT_TRUE(eventually([&] { return download_state().bytes_done.load() >= 100'000; }));
  auto first = std::move(result);
  out::Capture lines;
  auto second = std::async(std::launch::async, [this, f] { return run({f}); });
  ASSERT_TRUE(manual->wait_for_sleepers(1));
  EXPECT_TRUE(lines.contains("Waiting for Shared.wz: another download is fetching it"));
  primary.server().release_stalls();
  auto one = first.get();
  ASSERT_TRUE(one) << one.error();
  manual->advance(500ms);
  auto two = second.get();
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(read_file(game / "Shared.wz"), pattern(400'000));
  EXPECT_EQ(primary.requests(key(f)), 2u);
}

TEST_F(DownloadRun, ClientExecutableComesFromTheManifestWhateverItsLetterCase) {
  std::string exe = pattern(20'000, 'e');
  std::string sha1 = primary.put_object("zarnclient.EXE", exe);
  auto manifest = [&](std::string path) {
    return fmt::format(
        R"({{"version":"1","files":[{{"path":"{}","size":{},"sha1":"{}","required":true}}]}})",
        path, exe.size(), sha1);
  };
  primary.set_manifest(manifest("zarnclient.EXE"));
  out::Capture lines;
  ASSERT_TRUE(download_client_executable(*services, folder()));
  EXPECT_EQ(read_file(game / "zarnclient.EXE"), exe);
  EXPECT_TRUE(lines.contains("Force downloading ZarnClient.exe..."));
  EXPECT_EQ(status(), "idle");

  primary.set_manifest(manifest("bin/ZarnClient.exe"));
  auto missing = download_client_executable(*services, folder());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "ZarnClient.exe is not available for download yet. Pick the other client next to "
            "Channel.");

  primary.set_manifest(manifest("ZarnClient.exe"));
  primary.put_object("ZarnClient.exe", exe);
  control(cancel_download_command);
  auto cancelled = download_client_executable(*services, folder());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Download cancelled");
  EXPECT_FALSE(std::filesystem::exists(game / "ZarnClient.exe"));
}

TEST_F(DownloadRun, RefusedEntriesAnswerAnErrorNamingThemAndNothingIsFetched) {
  const std::pair<std::string, std::string> refused[] = {
      {"Data.wz:stream", "Refused manifest entry Data.wz:stream: the path holds \":\""},
      {"data/.../x.wz",
       "Refused manifest entry data/.../x.wz: the path has a name of dots and blanks only"},
      {" /x.wz", "Refused manifest entry  /x.wz: the path has a name of dots and blanks only"},
      {".zarn-download/run.lock",
       "Refused manifest entry .zarn-download/run.lock: the path lies in the launcher's "
       "download folder"},
  };
  auto good = publish("A.wz", "alpha");
  for (const auto& [path, error] : refused) {
    SCOPED_TRACE(path);
    GameFile bad{path,         1,           std::string(40, '0'), true, false, std::nullopt,
                 std::nullopt, std::nullopt};
    // Alone, or after an entry that would download: either way the list is refused whole.
    for (const auto& list : {std::vector<GameFile>{bad}, std::vector<GameFile>{good, bad}}) {
      auto done = run(list);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), error);
      EXPECT_EQ(status(), "error");
    }
  }
  EXPECT_EQ(primary.server().total_requests() + fallback.server().total_requests(), 0u);
  EXPECT_FALSE(std::filesystem::exists(game / "A.wz"));
}

TEST_F(DownloadRun, AnotherProcessDownloadingIntoTheFolderIsRefused) {
  auto f = publish("A.wz", "alpha");
  std::filesystem::create_directories(staging_folder(folder()));
  {
    // The other launcher's opening of the lock file, as flock sees another process.
    auto other = platform::FileLock::try_acquire(staging_folder(folder()) / STAGING_LOCK_FILE);
    ASSERT_TRUE(other && *other);
    auto done = run({f});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Another download is running in this game folder");
    EXPECT_EQ(primary.server().total_requests(), 0u);
  }
  ASSERT_TRUE(run({f}));
  EXPECT_EQ(read_file(game / "A.wz"), "alpha");
  // The run let the folder go when it ended.
  auto after = platform::FileLock::try_acquire(staging_folder(folder()) / STAGING_LOCK_FILE);
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);
}

TEST_F(DownloadRun, EmptyGamePathIsRefusedBeforeAnyFileIsTouched) {
  auto f = publish("A.wz", "alpha");
  primary.set_manifest(to_json(Manifest{"1", {f}}).dump());
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(game.path());
  const std::pair<std::string, Json> calls[] = {
      {"verify_files", {{"gamePath", ""}, {"manifest", to_json(Manifest{"1", {f}})}}},
      {"download_files", {{"gamePath", ""}, {"files", Json::array({to_json(f)})}}},
      {"download_zarn_exe", {{"gamePath", ""}}},
  };
  for (const auto& [name, args] : calls) {
    test::TestCall t(name, "main", args);
    EXPECT_TRUE(test::guard_invoke(t.call));
    auto answer = t.wait();
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.body,
              fmt::format("invalid args `gamePath` for command `{}`: Game path is empty", name));
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(game.path()));
  EXPECT_EQ(primary.server().total_requests(), 0u);
}

// One path listed twice under two digests: before, download_files answered done and the next
// check listed the entry again, for ever. Now every command refuses such a list naming the path,
// and nothing of the folder is touched nor fetched.
TEST_F(DownloadRun, AFileListedTwiceIsRefusedByEveryCommandNamingThePath) {
  auto first = publish("data/Map.wz", pattern(1'000, 'm'));
  auto second = publish("data/Map.wz", pattern(2'000, 'n'));
  ASSERT_NE(first.sha1, second.sha1);
  const Manifest manifest{"9", {first, second}};
  primary.set_manifest(to_json(manifest).dump());
  fallback.set_manifest(to_json(manifest).dump());
  const std::string refused = "Refused manifest entry data/Map.wz: the path is listed twice";
  auto call = [](const std::string& name, Json args) {
    test::TestCall t(name, "main", std::move(args));
    EXPECT_TRUE(test::guard_invoke(t.call));
    return t.wait();
  };

  auto fetched = call("download_manifest", Json::object());
  EXPECT_FALSE(fetched.ok);
  EXPECT_NE(fetched.body.find("primary CDN over IPv4: invalid manifest response: " + refused),
            std::string::npos)
      << fetched.body;
  auto checked =
      call("verify_files", {{"gamePath", game.path().string()}, {"manifest", to_json(manifest)}});
  EXPECT_FALSE(checked.ok);
  EXPECT_EQ(checked.body, refused);
  EXPECT_TRUE(std::filesystem::is_empty(game.path()));
  auto downloaded = call("download_files",
                         {{"gamePath", game.path().string()}, {"files", to_json(manifest.files)}});
  EXPECT_FALSE(downloaded.ok);
  EXPECT_EQ(downloaded.body, refused);
  EXPECT_EQ(call("get_download_state", Json::object()).body, R"("error")");
  EXPECT_TRUE(std::filesystem::is_empty(game.path()));
  // Only the three manifest requests reached a mirror.
  EXPECT_EQ(primary.server().total_requests() + fallback.server().total_requests(), 3u);
}

// A manifest that lists a file more than once and says the same of it each time says one
// thing: every command takes the repeats as one, and the folder reaches a stable end.
TEST_F(DownloadRun, AgreeingRepeatsAreTakenAsOneByEveryCommand) {
  auto map = publish("data/Map.wz", pattern(1'000, 'm'));
  auto top = publish("Top.wz", pattern(500, 't'));
  GameFile top_again = top;
  top_again.path = "./Top.wz";
  const Manifest manifest{"9", {map, top, map, top_again}};
  primary.set_manifest(to_json(manifest).dump());
  fallback.set_manifest(to_json(manifest).dump());
  auto call = [](const std::string& name, Json args) {
    test::TestCall t(name, "main", std::move(args));
    EXPECT_TRUE(test::guard_invoke(t.call));
    return t.wait();
  };

  auto fetched = call("download_manifest", Json::object());
  ASSERT_TRUE(fetched.ok) << fetched.body;
  EXPECT_EQ(Json::parse(fetched.body)["files"], to_json(std::vector<GameFile>{map, top}));
  const Json game_path = game.path().string();
  auto checked = call("verify_files", {{"gamePath", game_path}, {"manifest", to_json(manifest)}});
  ASSERT_TRUE(checked.ok) << checked.body;
  auto downloaded =
      call("download_files", {{"gamePath", game_path}, {"files", Json::parse(checked.body)}});
  ASSERT_TRUE(downloaded.ok) << downloaded.body;
  EXPECT_EQ(test::read_file(game / "data" / "Map.wz"), pattern(1'000, 'm'));
  for (int round = 0; round < 2; ++round) {
    auto again = call("verify_files", {{"gamePath", game_path}, {"manifest", to_json(manifest)}});
    ASSERT_TRUE(again.ok) << again.body;
    EXPECT_EQ(again.body, "[]");
    EXPECT_EQ(test::read_file(game / "Top.wz"), pattern(500, 't'));
  }
}

// A folder of the game moved to another disk with a link of the player's own is downloaded
// into; one that another account linked in is never written through, and the run is refused
// naming the link.
TEST_F(DownloadRun, AFolderLinkIsFollowedOnlyWhenItIsThePlayersOwn) {
  auto skill = publish("Data/Skill.wz", pattern(2'000, 's'));
  test::TempDir other_disk;
  other_disk.write("Skill.wz", "the player's own file");
  std::filesystem::create_symlink(other_disk.path(), game / "Data");
  ASSERT_TRUE(run({skill}));
  EXPECT_EQ(other_disk.read("Skill.wz"), pattern(2'000, 's'));

  ZARN_SKIP_WITHOUT_OTHER_ACCOUNT();
  other_disk.write("Skill.wz", "the player's own file");
  std::filesystem::remove(game / "Data");
  ASSERT_TRUE(test::plant_foreign_link(other_disk.path(), game / "Data"));
  auto refused = run({skill});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to download Data/Skill.wz: " + (game / "Data").string() +
                                 " is a symbolic link of another user account");
  EXPECT_EQ(status(), "error");
  EXPECT_EQ(other_disk.read("Skill.wz"), "the player's own file");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other_disk.path()), {}), 1);
}

TEST_F(DownloadRun, DamagedMissingAndSplitFilesAreRepairedThroughTheCommands) {
  auto base = publish("Base.wz", pattern(120'000, 'b'));
  auto skill = publish("data/Skill.wz", pattern(80'000, 's'));
  auto map = publish_split("data/Map.wz", pattern(260'000, 'm'), 100'000);
  auto kept = publish("Kept.wz", "fine");
  primary.set_manifest(to_json(Manifest{"9", {base, skill, map, kept}}).dump());
  std::filesystem::create_directories(game / "data");
  write_file(game / "Base.wz", "damaged");
  write_file(game / "data/Map.wz", pattern(260'000, 'x'));
  write_file(game / "Kept.wz", "fine");

  // Each reply goes on to the next command as the front end hands it over.
  auto call = [](const std::string& name, Json args) {
    test::TestCall t(name, "main", std::move(args));
    EXPECT_TRUE(test::guard_invoke(t.call));
    auto answer = t.wait();
    EXPECT_TRUE(answer.ok) << name << ": " << answer.body;
    return json::parse_strict(answer.body).value_or(Json());
  };
  Json manifest = call("download_manifest", Json::object());
  Json listed = call("verify_files", {{"gamePath", game.path().string()}, {"manifest", manifest}});
  ASSERT_EQ(listed.size(), 3u) << listed.dump();
  EXPECT_EQ(listed[2]["split_parts"].size(), 3u);
  EXPECT_EQ(call("download_files", {{"gamePath", game.path().string()}, {"files", listed}}),
            Json());
  EXPECT_EQ(call("get_download_state", Json::object()), "completed");
  EXPECT_EQ(read_file(game / "data/Map.wz"), pattern(260'000, 'm'));
  EXPECT_FALSE(std::filesystem::exists(staging_files(folder(), "data/Map.wz").parts_folder));
  Json again = call("verify_files", {{"gamePath", game.path().string()}, {"manifest", manifest}});
  EXPECT_EQ(again, Json::array());
}

}  // namespace
}  // namespace zarn::download_manager
