#include "download_manager/mirrors.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "command/services.hpp"
#include "common/clock.hpp"
#include "common/output.hpp"
#include "download_fixture.hpp"
#include "download_manager/download_run.hpp"
#include "download_manager/whole_file_download.hpp"
#include "stand_in/mirror.hpp"
#include "support/instant_clock.hpp"

namespace zarn::download_manager {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::StandInMirror;

const std::string VALID =
    R"({"version":"7","files":[{"path":"Data.wz","size":3,"sha1":"abc","required":true}]})";

// The wall clock moves with the sleeps and with `advance`, so the address that carries it shows.
class MovingWallClock : public test::InstantClock {
 public:
  std::chrono::system_clock::time_point wall_now() override {
    return InstantClock::wall_now() +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now() - Instant{});
  }
  void advance(Duration d) { sleep_until(now() + d); }
};

// Two stand-in mirrors in place of the build's: the primary serves mirrors 1 and 3.
class ManifestFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    set_clock_for_tests(instant);
    primary.set_manifest(VALID);
    fallback.set_manifest(R"({"version":"fallback","files":[]})");
  }
  void TearDown() override { set_clock_for_tests(nullptr); }

  Result<Manifest> fetch() { return fetch_game_manifest(mirrors, clients); }
  std::size_t pauses() { return instant->sleeps().size(); }

  std::shared_ptr<MovingWallClock> instant = std::make_shared<MovingWallClock>();
  StandInMirror primary;
  StandInMirror fallback;
  command::MirrorBases mirrors{primary.base(), fallback.base()};
  http::ClientFactory clients{test::HttpServer::ca_file()};
};

TEST_F(ManifestFetch, FirstMirrorAnswersAndNoOtherIsAsked) {
  out::Capture lines;
  auto m = fetch();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "7");
  EXPECT_TRUE(lines.lines().empty());
  EXPECT_EQ(primary.requests("manifest.json"), 1u);
  EXPECT_EQ(fallback.requests("manifest.json"), 0u);
  auto request = primary.received().front();
  EXPECT_EQ(request.query, "publish_check=1800000000000000000");
  EXPECT_EQ(request.header("Cache-Control"), "no-cache");
  EXPECT_EQ(request.header("User-Agent"), "ZarnLauncher/0.1");
  EXPECT_EQ(pauses(), 0u);
}

TEST_F(ManifestFetch, SecondMirrorIsAskedOnlyAfterThePause) {
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);
  primary.fault("manifest.json", Fault::status(404));
  out::Capture lines;
  auto result = std::async(std::launch::async, [this] { return fetch(); });
  ASSERT_TRUE(manual->wait_for_sleepers(1));
  manual->advance(399ms);
  ASSERT_TRUE(manual->wait_for_sleepers(1));
  EXPECT_EQ(fallback.requests("manifest.json"), 0u);
  manual->advance(1ms);
  auto m = result.get();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "fallback");
  EXPECT_EQ(lines.lines(), std::vector<std::string>{
                               "Manifest download recovered through object-storage fallback"});
  EXPECT_EQ(primary.requests("manifest.json"), 1u);
}

TEST_F(ManifestFetch, BadBodyOnTheFirstMirrorIsRecordedAndTheNextAsked) {
  struct Case {
    std::string name;
    std::string body;
    std::optional<Fault> fault;
    std::string cause;  // what the recorded text begins with after the label
  };
  const Case cases[] = {
      {"not JSON", "<html>", std::nullopt,
       ": invalid manifest response: error decoding response body: "},
      {"no files", R"({"version":"1"})", std::nullopt,
       ": invalid manifest response: error decoding response body: missing field `files`"},
      {"trailing text", VALID + " tail", std::nullopt,
       ": invalid manifest response: error decoding response body: "},
      {"duplicate key", R"({"version":"1","version":"2","files":[]})", std::nullopt,
       ": invalid manifest response: error decoding response body: duplicate field `version`"},
      {"broken body", VALID, Fault::drop_after(10),
       ": invalid manifest response: the body ended early"},
  };
  for (const auto& c : cases) {
    primary.set_manifest(c.body);
    primary.clear_faults();
    if (c.fault) primary.fault("manifest.json", *c.fault);
    fallback.fault("manifest.json", Fault::status(500));
    auto m = fetch();
    ASSERT_FALSE(m) << c.name;
    auto expected_start =
        "Zarn download mirrors did not return the game manifest after 3 attempts: "
        "primary CDN over IPv4" +
        c.cause;
    EXPECT_TRUE(m.error().starts_with(expected_start)) << c.name << ": " << m.error();
    EXPECT_NE(m.error().find("; object-storage fallback: HTTP 500 Internal Server Error; "),
              std::string::npos)
        << m.error();
  }
}

// A mirror that streams its manifest without end, or announces one past the bound, costs at
// most the bound's memory and ends with a text that names it; the next mirror is asked.
TEST_F(ManifestFetch, ManifestBodyPastTheBoundIsRefusedNamingIt) {
  EXPECT_EQ(MANIFEST_BODY_LIMIT, 512'000'000u);
  const std::string too_large =
      ": invalid manifest response: the manifest body is larger than 512000000 bytes";
  const std::string all_failed = "Zarn download mirrors did not return the game manifest after ";

  // Announced past the bound: refused at the head, before a byte of the body is read.
  primary.fault("manifest.json", Fault::announce_length(MANIFEST_BODY_LIMIT + 1));
  fallback.fault("manifest.json", Fault::announce_length(MANIFEST_BODY_LIMIT + 1));
  auto announced = fetch();
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error(), all_failed + "3 attempts: primary CDN over IPv4" + too_large +
                                   "; object-storage fallback" + too_large +
                                   "; primary CDN through system networking" + too_large);

  // Streamed without end: read up to the bound, then given up. The clock stands still, so no
  // time limit ends it instead. A bound of a megabyte shows it without streaming half a gigabyte.
  primary.fault("manifest.json", Fault::endless());
  auto mirror = [&](const StandInMirror& m, std::string label) {
    return DownloadMirror{manifest_url(m.base()),
                          *create_cdn_client(clients, http::AddressFamily::System),
                          std::move(label)};
  };
  std::vector<DownloadMirror> two;
  two.push_back(mirror(primary, "endless"));
  two.push_back(mirror(fallback, "announcing"));
  auto streamed = fetch_manifest_over_mirrors(two, 400ms, 1'000'000);
  ASSERT_FALSE(streamed);
  const std::string past_a_megabyte =
      ": invalid manifest response: the manifest body is larger than 1000000 bytes";
  EXPECT_EQ(streamed.error(), all_failed + "2 attempts: endless" + past_a_megabyte +
                                  "; announcing" + past_a_megabyte);

  // A body of the bound's length exactly is read, and what it holds decides.
  primary.clear_faults();
  std::string padded = VALID;
  padded.resize(1000, ' ');
  primary.set_manifest(padded);
  std::vector<DownloadMirror> one;
  one.push_back(mirror(primary, "primary"));
  auto exact = fetch_manifest_over_mirrors(one, 0s, 1000);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->version, "7");
  auto over = fetch_manifest_over_mirrors(one, 0s, 999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), all_failed +
                              "1 attempts: primary: invalid manifest response: the manifest "
                              "body is larger than 999 bytes");
}

// Time runs while a reader works: every look at the clock moves it on a tick, as each piece of a
// body costs some.
constexpr auto TICK = 100ms;

// Mirrors that stream the manifest fast and without end are each cut at the client's 8 s, so
// the fetch over all three costs its limits and two pauses, long before any body reaches the
// bound.
TEST_F(ManifestFetch, ManifestsStreamedWithoutEndAreCutAtTheRequestLimit) {
  auto ticking = std::make_shared<test::TickingClock>(TICK);
  set_clock_for_tests(ticking);
  primary.fault("manifest.json", Fault::endless());
  fallback.fault("manifest.json", Fault::endless());
  const std::string timed_out =
      ": invalid manifest response: timed out: the request took longer than 8000 ms";
  auto began = ticking->now();
  auto m = fetch();
  auto took = ticking->now() - began;
  ASSERT_FALSE(m);
  EXPECT_EQ(std::string(m.error()),
            "Zarn download mirrors did not return the game manifest after 3 attempts: "
            "primary CDN over IPv4" +
                timed_out + "; object-storage fallback" + timed_out +
                "; primary CDN through system networking" + timed_out);
  // The limits and the pauses, and the ticks of the looks between them: one as each request
  // starts, one for each pause, one to end, and fewer than three past each limit, since the
  // client never looks at the clock more than twice in a row without checking its limit.
  const auto limits = 3 * 8s + 2 * 400ms;
  const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_GE(took, limits) << took_ms << " ms";
  EXPECT_LE(took, limits + 15 * TICK) << took_ms << " ms";
}

// A manifest that lists one file twice, under two digests, says two things of it: no check of
// the folder could ever agree with both, so the mirror's answer is refused naming the path.
TEST_F(ManifestFetch, ManifestListingAFileTwiceIsRefusedNamingThePath) {
  const std::string twice =
      R"({"version":"8","files":[)"
      R"({"path":"data/Map.wz","size":3,"sha1":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","required":true},)"
      R"({"path":"data\\map.WZ","size":4,"sha1":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","required":true}]})";
  const std::string refused =
      ": invalid manifest response: Refused manifest entry data\\map.WZ: it names the same file "
      "as data/Map.wz";
  primary.set_manifest(twice);
  out::Capture lines;
  auto recovered = fetch();
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(recovered->version, "fallback");
  EXPECT_TRUE(lines.contains("Manifest download recovered through object-storage fallback"));

  fallback.set_manifest(twice);
  auto m = fetch();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(),
            "Zarn download mirrors did not return the game manifest after 3 attempts: "
            "primary CDN over IPv4" +
                refused + "; object-storage fallback" + refused +
                "; primary CDN through system networking" + refused);
}

TEST_F(ManifestFetch, AllMirrorsFailingNameEveryFailureInOrder) {
  primary.fault("manifest.json", Fault::status(503));
  fallback.fault("manifest.json", Fault::status(404));
  auto first = fetch();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(),
            "Zarn download mirrors did not return the game manifest after 3 attempts: "
            "primary CDN over IPv4: HTTP 503 Service Unavailable; "
            "object-storage fallback: HTTP 404 Not Found; "
            "primary CDN through system networking: HTTP 503 Service Unavailable");
  EXPECT_EQ(instant->sleeps(), (std::vector<Clock::Duration>{400ms, 400ms}));

  instant->advance(1s);
  ASSERT_FALSE(fetch());
  // Only the first mirror's address carries the clock; the other two never change.
  std::vector<std::string> targets;
  for (const auto& r : primary.received()) targets.push_back(r.target);
  for (const auto& r : fallback.received()) targets.push_back(r.target);
  const std::string manifest = std::string(StandInMirror::BASE_PATH) + "/manifest.json";
  EXPECT_EQ(targets,
            (std::vector<std::string>{manifest + "?publish_check=1800000000000000000", manifest,
                                      manifest + "?publish_check=1800000001800000000", manifest,
                                      manifest, manifest}));
}

TEST_F(ManifestFetch, UnreachableMirrorRecordsTheClientsText) {
  std::string gone_base;
  {
    StandInMirror gone;
    gone_base = gone.base();
  }
  mirrors.fallback = gone_base;
  primary.fault("manifest.json", Fault::status(502));
  auto failed = fetch();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("; object-storage fallback: could not connect: "),
            std::string::npos)
      << failed.error();

  primary.fault("manifest.json", Fault::status(502), 1);
  out::Capture lines;
  auto m = fetch();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(lines.lines(),
            std::vector<std::string>{
                "Manifest download recovered through primary CDN through system networking"});
}

TEST_F(ManifestFetch, ClientThatCannotBeCreatedEndsTheFetchBeforeAnyRequest) {
  clients.trusted_ca_file = "/nonexistent/ca.pem";
  auto m = fetch();
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().starts_with("Failed to create Cloudflare CDN client: ")) << m.error();
  EXPECT_EQ(primary.server().total_requests() + fallback.server().total_requests(), 0u);
}

TEST(ManifestMirrors, EmptyListAndAddresses) {
  auto m = fetch_manifest_over_mirrors({}, 400ms);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "No Zarn download mirror is available");
  EXPECT_EQ(manifest_url("https://a/file/Zarnet"), "https://a/file/Zarnet/manifest.json");
}

TEST(RunMirrorOrder, MirrorsThatLeftARequestUnansweredComeLast) {
  const http::Error timed_out{http::FailureStage::Request,
                              "timed out: no data arrived for 300000 ms"};
  const http::Error refused{http::FailureStage::Request, "could not connect: refused"};
  const http::Error body_late{http::FailureStage::Body, "timed out: no data arrived for 300000 ms"};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, http::Error>> failures;
    std::vector<std::string> first, later;  // the orders of attempt 1 and of attempt 2
  };
  const Case cases[] = {
      {"none", {}, {"P", "F"}, {"F", "P"}},
      {"primary timed out", {{"P", timed_out}}, {"F", "P"}, {"F", "P"}},
      {"fallback timed out", {{"F", timed_out}}, {"P", "F"}, {"P", "F"}},
      {"both timed out", {{"F", timed_out}, {"P", timed_out}}, {"P", "F"}, {"F", "P"}},
      {"refused at once", {{"P", refused}}, {"P", "F"}, {"F", "P"}},
      {"answered, then the body was late", {{"P", body_late}}, {"P", "F"}, {"F", "P"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunMirrors run({"P", "F"});
    for (const auto& [base, why] : c.failures) run.request_failed(base, why);
    EXPECT_EQ(run.attempt_order(1).bases, c.first);
    EXPECT_EQ(run.attempt_order(2).bases, c.later);
    EXPECT_EQ(run.attempt_order(3).bases, c.later);
    EXPECT_EQ(run.ordered({"P", "F"}).bases, c.first);
    EXPECT_EQ(run.attempt_order(1).fallback, "F");
  }
}

class UnansweringPrimary : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    set_clock_for_tests(manual);
  }
  // A run of `files` on a thread of its own, once the primary has the first file's request.
  std::future<Status> run_once_asked(const std::vector<GameFile>& files) {
    auto run = std::async(std::launch::async, [this, files] {
      return download_game_files(*services, folder(), files);
    });
    EXPECT_TRUE(eventually([&] { return primary.requests(key(files[0])) == 1; }));
    return run;
  }
  // The run has ended well, every file of it from the fallback alone.
  void expect_all_from_the_fallback(std::future<Status>& run, const std::vector<GameFile>& files) {
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    auto done = run.get();
    ASSERT_TRUE(done) << done.error();
    for (const auto& f : files) {
      EXPECT_EQ(read_file(game / f.path), pattern(f.size));
      EXPECT_EQ(fallback.requests(key(f)), 1u);
    }
  }

  std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>();
};

TEST_F(UnansweringPrimary, CostsItsTimeOutOncePerRun) {
  std::vector<GameFile> files = {publish("A.wz", pattern(30'000)), publish("B.wz", pattern(40'000)),
                                 publish("C.wz", pattern(50'000))};
  for (const auto& f : files) primary.fault(key(f), Fault::stall_before_head());
  out::Capture lines;
  auto run = run_once_asked(files);
  // The primary accepted the request and never answers: the client gives up on it.
  manual->advance(301s);
  expect_all_from_the_fallback(run, files);
  EXPECT_EQ(primary.requests(key(files[1])), 0u);
  EXPECT_EQ(primary.requests(key(files[2])), 0u);
  EXPECT_FALSE(lines.contains("Attempt 1 failed"));

  // The order belongs to the run: the next run asks the primary first again.
  primary.clear_faults();
  primary.server().release_stalls();
  auto next = publish("D.wz", pattern(10'000));
  ASSERT_TRUE(download_game_files(*services, folder(), {next}));
  EXPECT_EQ(primary.requests(key(next)), 1u);
  EXPECT_EQ(fallback.requests(key(next)), 0u);
}

TEST_F(UnansweringPrimary, HeadThatNeverComesCostsThirtySecondsAndTheStalledBodyThreeHundred) {
  std::vector<GameFile> files = {publish("A.wz", pattern(30'000)),
                                 publish("B.wz", pattern(40'000))};
  primary.fault(key(files[0]), Fault::hold_head());
  out::Capture lines;
  auto run = run_once_asked(files);
  // The primary read the request and holds its head: 30 s after the request it has had its
  // time, and the fallback is asked.
  manual->advance(29s);
  EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);
  manual->advance(1s);
  expect_all_from_the_fallback(run, files);
  EXPECT_EQ(primary.requests(key(files[1])), 0u);  // asked last for the rest of the run
  EXPECT_FALSE(lines.contains("Attempt 1 failed"));
  primary.server().release_stalls();

  // A head that came in time and a body that then stalls still has its 300 s.
  auto slow = publish("C.wz", pattern(50'000));
  primary.fault(key(slow), Fault::stall_after(10'000));
  auto stalled = std::async(std::launch::async, [&] {
    return download_game_file(*services, folder(), slow, RunPosition{0, 1, 0, slow.size});
  });
  ASSERT_TRUE(eventually([&] { return download_state().bytes_done.load() >= 10'000 + 70'000; }));
  manual->advance(31s);
  EXPECT_EQ(stalled.wait_for(300ms), std::future_status::timeout);
  EXPECT_FALSE(lines.contains("Attempt 1 failed"));
  manual->advance(270s);
  ASSERT_TRUE(
      eventually([&] { return lines.contains("Attempt 1 failed: Download error: timed out: "); }));
  primary.server().release_stalls();
  primary.clear_faults();
  for (int i = 0; i < 100 && stalled.wait_for(10ms) != std::future_status::ready; ++i)
    manual->advance(2s);
  auto finished = stalled.get();
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(read_file(game / "C.wz"), pattern(50'000));
}

}  // namespace
}  // namespace zarn::download_manager
