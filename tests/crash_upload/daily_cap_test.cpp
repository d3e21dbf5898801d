// The daily cap: the upload day, the state file and today's markers.
#include "crash_upload/daily_cap.hpp"

#include "crash_fixture.hpp"
#include "crash_upload/upload_markers.hpp"
#include "support/planted_files.hpp"

namespace zarn::test {
namespace {

using namespace std::chrono_literals;
using crash_upload::upload_day;

class DailyCapTest : public CrashUploadTest {
 public:
  void state(std::uint64_t day, std::uint64_t count) {
    put(".crash_upload_state.json", crash_upload::daily_state_text({day, count}));
  }
  void marker(const std::string& rel, std::int64_t uploaded_at) {
    put(rel, crash_upload::uploaded_marker_text("old", static_cast<std::uint64_t>(uploaded_at)));
  }
  void three_ready() {
    for (auto name : {"r1", "r2", "r3"}) good_folder(name);
  }
};

const std::string LIMIT = "local daily crash upload limit reached; will retry later";
const std::string CAPPED =
    R"({"scanned":0,"eligible":0,"uploaded":0,"failed":0,"skipped":1,"invalid":0,)"
    R"("reports":[{"folder_name":"<daily-limit>","status":"skipped",)"
    R"("reason":"local daily crash upload limit reached; will retry later","report_id":null}]})";

TEST(UploadDay, BeginsAt1500Utc) {
  const std::int64_t day_start = 20833LL * 86400 - 32400;  // 2027-01-14 15:00:00 UTC
  EXPECT_EQ(upload_day(day_start - 1), 20832u);
  EXPECT_EQ(upload_day(day_start), 20833u);
  EXPECT_EQ(upload_day(NOW), TODAY);
  EXPECT_EQ(upload_day(-1), 0u);
  EXPECT_EQ(crash_upload::upload_day_of_unsigned(UINT64_MAX), UINT64_MAX / 86400);
}

TEST_F(DailyCapTest, TwoSentTodayAndThreeReadyOnlyOneGoes) {
  state(TODAY, 2);
  three_ready();
  auto summary = run();
  EXPECT_EQ(summary["eligible"], 1);
  EXPECT_EQ(summary["uploaded"], 1);
  EXPECT_EQ(summary["skipped"], 3);  // the state file itself is one
  int limited = 0;
  for (const auto& e : entries_of(summary)) limited += e.status == "skipped" && e.reason == LIMIT;
  EXPECT_EQ(limited, 2);
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_EQ(read_file(crash() / ".crash_upload_state.json"),
            "{\n  \"day_index\": 20833,\n  \"successful_uploads\": 3\n}");
}

TEST_F(DailyCapTest, CapReachedEndsTheRunWithOneEntry) {
  const std::vector<std::pair<std::string, std::function<void(DailyCapTest&)>>> cases = {
      {"a stored count above the cap", [](DailyCapTest& t) { t.state(TODAY, 5); }},
      {"an array form of today's state",
       [](DailyCapTest& t) { t.put(".crash_upload_state.json", "[20833, 3]"); }},
      {"yesterday's state but three markers of today",
       [](DailyCapTest& t) {
         t.state(TODAY - 1, 1);
         t.marker("a/uploaded.json", NOW - 10);
         t.marker("b/uploaded.json", NOW - 20);
         t.marker("c7.uploaded.json", NOW - 30);
       }},
      {"markers whose time is a number or a string alike",
       [](DailyCapTest& t) {
         t.put("a/uploaded.json", R"({"uploaded_at":1800000000})");
         t.put("b/uploaded.json", R"({"uploadedAt":"1800000000"})");
         t.put("C.UPLOADED.JSON", R"({"x":{"uploaded_at":1799990000}})");
       }},
  };
  for (const auto& [label, build] : cases) {
    SCOPED_TRACE(label);
    fs::remove_all(crash());
    fs::create_directories(crash());
    build(*this);
    good_folder("r1");
    EXPECT_EQ(run().dump(), CAPPED);
  }
  EXPECT_TRUE(uploads().empty());
}

TEST_F(DailyCapTest, WhatDoesNotCountAsSentToday) {
  const std::string padded_today = R"({"day_index":20833,"successful_uploads":3})";
  const std::vector<std::pair<std::string, std::function<void(DailyCapTest&)>>> cases = {
      {"a state file over 2 MiB",
       [&](DailyCapTest& t) {
         t.put(".crash_upload_state.json",
               padded_today + std::string(2'097'153 - padded_today.size(), ' '));
       }},
      {"a state file that is a folder",
       [](DailyCapTest& t) { fs::create_directory(t.crash() / ".crash_upload_state.json"); }},
      {"a damaged state file",
       [](DailyCapTest& t) { t.put(".crash_upload_state.json", "{\"day_index\":20833,"); }},
      {"a repeated key",
       [](DailyCapTest& t) {
         t.put(".crash_upload_state.json",
               R"({"day_index":20833,"day_index":20833,"successful_uploads":3})");
       }},
      {"a missing key",
       [](DailyCapTest& t) { t.put(".crash_upload_state.json", R"({"day_index":20833})"); }},
      {"markers of yesterday and one a byte too large",
       [](DailyCapTest& t) {
         t.marker("a/uploaded.json", NOW - 86400);
         t.marker("b/uploaded.json", NOW - 86400);
         std::string big = R"({"uploaded_at":"1800000000"})";
         t.put("c.uploaded.json", big + std::string(2'097'153 - big.size(), ' '));
       }},
  };
  for (const auto& [label, build] : cases) {
    SCOPED_TRACE(label);
    fs::remove_all(crash());
    fs::create_directories(crash());
    build(*this);
    good_folder("r1");
    auto summary = run();
    int uploaded = 0;
    for (const auto& e : entries_of(summary))
      uploaded += e.folder_name == "r1" && e.status == "uploaded";
    EXPECT_EQ(uploaded, 1) << summary.dump();
  }
}

TEST_F(DailyCapTest, MarkerOfExactly2MiBIsRead) {
  std::string text = R"({"uploaded_at":"1800000000"})";
  for (auto name : {"a", "b", "c"})
    put(std::string(name) + "/uploaded.json", text + std::string(2'097'152 - text.size(), ' '));
  good_folder("r1");
  EXPECT_EQ(run().dump(), CAPPED);
}

TEST_F(DailyCapTest, DeletedStateFileLeavesTheMarkersToCount) {
  good_folder("r1");
  good_folder("r2");
  ASSERT_EQ(run()["uploaded"], 2);
  fs::remove(crash() / ".crash_upload_state.json");
  good_folder("r3");
  good_folder("r4");
  auto summary = run();
  EXPECT_EQ(summary["uploaded"], 1) << summary.dump();
  EXPECT_EQ(summary["eligible"], 1);
  EXPECT_EQ(read_file(crash() / ".crash_upload_state.json"),
            "{\n  \"day_index\": 20833,\n  \"successful_uploads\": 3\n}");
}

TEST_F(DailyCapTest, DayBoundaryFromTheClock) {
  const std::int64_t day_start = (TODAY + 1) * 86400 - 32400;  // 2027-01-15 15:00:00 UTC
  clock_->set(day_start - 1);
  state(TODAY, 3);
  good_folder("r1");
  // Files a minute old at 14:59:59 as well as at 15:00:00.
  auto when = std::chrono::system_clock::time_point(std::chrono::seconds(day_start - 61));
  for (auto f : {"r1", "r1/crash.json", "r1/crash.dmp", "r1/game.log"})
    fs::last_write_time(crash() / f, std::chrono::file_clock::from_sys(when));
  EXPECT_EQ(run().dump(), CAPPED);

  clock_->set(day_start);
  auto summary = run();
  EXPECT_EQ(summary["uploaded"], 1) << summary.dump();
  EXPECT_EQ(read_file(crash() / ".crash_upload_state.json"),
            "{\n  \"day_index\": 20834,\n  \"successful_uploads\": 1\n}");
  EXPECT_EQ(read_file(crash() / "r1/uploaded.json"),
            "{\n  \"server_report_id\": \"standin-report-1\",\n  \"status\": \"uploaded\",\n"
            "  \"uploaded_at\": \"" +
                std::to_string(day_start) + "\"\n}");
}

TEST_F(DailyCapTest, DamagedStateFileIsReplacedWhole) {
  put(".crash_upload_state.json", std::string(5000, '{'));
  good_folder("r1");
  ASSERT_EQ(run()["uploaded"], 1);
  EXPECT_EQ(read_file(crash() / ".crash_upload_state.json"),
            "{\n  \"day_index\": 20833,\n  \"successful_uploads\": 1\n}");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(crash())) ++files;
  EXPECT_EQ(files, 2u) << "a temporary file was left behind";
}

// What another program leaves in the state file's place counts as no state, at once: the
// run neither waits on a FIFO nor reads another file's count through a link or second name.
TEST_F(DailyCapTest, OnlyARegularStateFileOfItsOwnCounts) {
  write_file(game() / "players.json", crash_upload::daily_state_text({TODAY, 3}));
  for (const auto& plant : every_plant()) {
    if (plant.plant == Plant::LinkToDevZero) continue;
    SCOPED_TRACE(plant.name);
    fs::remove_all(crash());
    fs::create_directories(crash());
    standin().reset();
    plant_at(plant.plant, crash() / ".crash_upload_state.json", game() / "players.json");
    good_folder("r1");
    Json summary;
    EXPECT_FALSE(waits_on_fifo(crash() / ".crash_upload_state.json", [&] { summary = run(); }));
    EXPECT_EQ(summary["uploaded"], 1) << summary.dump();
    EXPECT_EQ(read_file(game() / "players.json"), crash_upload::daily_state_text({TODAY, 3}));
  }
}

}  // namespace
}  // namespace zarn::test
