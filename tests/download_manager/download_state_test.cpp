#include "download_manager/download_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "common/clock.hpp"
#include "common/events.hpp"
#include "common/output.hpp"
#include "common/process_state.hpp"
#include "main/call_helpers.hpp"
#include "support/test_commands.hpp"

namespace zarn::download_manager {
namespace {

using namespace std::chrono_literals;

// Records every event sent to its sink.
class EventRecorder {
 public:
  events::Sink sink() {
    return [this](std::string_view name, const Json& payload) {
      std::lock_guard lock(mutex_);
      seen_.push_back({std::string(name), payload});
    };
  }
  std::vector<std::pair<std::string, Json>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> seen_;
};

class DownloadStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_state::reset_all_for_tests();
    set_clock_for_tests(manual);
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    process_state::reset_all_for_tests();
  }
  std::string call(const std::string& name) {
    test::TestCall t(name, "main");
    EXPECT_TRUE(test::guard_invoke(t.call));
    auto answer = t.wait();
    EXPECT_TRUE(answer.ok) << name << ": " << answer.body;
    return answer.body;
  }
  std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>();
};

TEST_F(DownloadStateTest, ControlCommandsMoveStatusAndFlags) {
  struct Case {
    std::vector<std::string> commands;
    std::string status;
    bool paused;
    bool cancelled;
  };
  const Case cases[] = {
      {{}, "\"idle\"", false, false},
      {{"pause_download"}, "\"paused\"", true, false},
      {{"pause_download", "resume_download"}, "\"downloading\"", false, false},
      {{"cancel_download"}, "\"cancelled\"", false, true},
      // A resume does not lift a cancel: the run still stops at its next check.
      {{"cancel_download", "resume_download"}, "\"downloading\"", false, true},
      {{"pause_download", "cancel_download"}, "\"cancelled\"", true, true},
      {{"pause_download", "cancel_download", "reset_download"}, "\"idle\"", false, false},
      {{"resume_download"}, "\"downloading\"", false, false},
  };
  for (const auto& c : cases) {
    reset_download_state();
    for (const auto& name : c.commands) EXPECT_EQ(call(name), "null") << name;
    EXPECT_EQ(call("get_download_state"), c.status);
    EXPECT_EQ(download_state().pause_requested.load(), c.paused) << c.status;
    EXPECT_EQ(download_state().cancel_requested(), c.cancelled) << c.status;
  }
}

TEST_F(DownloadStateTest, CommandsPrintTheirLineFirst) {
  out::Capture lines;
  for (std::string name : {"pause_download", "resume_download", "cancel_download", "reset_download",
                           "get_download_state"})
    call(name);
  EXPECT_EQ(lines.lines(),
            (std::vector<std::string>{"Pausing download...", "Resuming download...",
                                      "Cancelling download...", "Resetting download state..."}));
}

TEST_F(DownloadStateTest, StatusNamesOfEveryCode) {
  const std::pair<DownloadStatus, std::string> cases[] = {
      {DownloadStatus::Idle, "idle"},           {DownloadStatus::Downloading, "downloading"},
      {DownloadStatus::Paused, "paused"},       {DownloadStatus::Cancelled, "cancelled"},
      {DownloadStatus::Completed, "completed"}, {DownloadStatus::Error, "error"},
  };
  for (const auto& [status, name] : cases) {
    download_state().set_status(status);
    EXPECT_EQ(call("get_download_state"), "\"" + name + "\"");
  }
}

TEST_F(DownloadStateTest, SpeedIsTheAverageOverRecentSamples) {
  auto& state = download_state();
  record_downloaded_bytes(500'000);
  EXPECT_EQ(state.speed_x100.load(), 0u);  // one sample gives no speed
  manual->advance(1s);
  record_downloaded_bytes(500'000);
  EXPECT_EQ(state.speed_x100.load(), 50'000'000u);
  EXPECT_EQ(state.bytes_done.load(), 1'000'000u);

  manual->advance(3s);  // both earlier samples are now exactly 3 s or more old
  record_downloaded_bytes(10);
  EXPECT_EQ(state.speed_x100.load(), 0u);

  // Twelve samples 100 ms apart: only the newest ten count, 9 intervals of 1000 bytes.
  reset_download_state();
  for (int i = 0; i < 12; ++i) {
    record_downloaded_bytes(1000);
    manual->advance(100ms);
  }
  EXPECT_EQ(state.speed_x100.load(), 1'000'000u);

  // Between calls the speed stays as it was.
  manual->advance(10s);
  EXPECT_EQ(state.speed_x100.load(), 1'000'000u);
  reset_download_state();
  EXPECT_EQ(state.speed_x100.load(), 0u);
  EXPECT_EQ(state.bytes_done.load(), 0u);
}

TEST_F(DownloadStateTest, ProgressEventCarriesSpeedStateAndRemainingTime) {
  EventRecorder events;
  record_downloaded_bytes(500'000);
  manual->advance(1s);
  record_downloaded_bytes(500'000);
  report_download_progress(events.sink(), "Data.wz", 25.0f, 3, 1, 1'000'000, 4'000'000);
  auto seen = events.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "download-progress");
  EXPECT_EQ(
      seen[0].second.dump(),
      R"({"file":"Data.wz","progress":25.0,"total_files":3,"current_file":1,"bytes_downloaded":1000000,)"
      R"("total_bytes":4000000,"speed":500000.0,"time_remaining":6,"state":"downloading","can_resume":true})");
}

TEST_F(DownloadStateTest, ProgressEventEdgeValues) {
  struct Case {
    DownloadStatus status;
    float progress;
    std::uint64_t done, total;
    std::string state;
    Json progress_json;
    std::uint64_t remaining;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {DownloadStatus::Idle, 10.0f, 10, 100, "downloading", 10.0, 90},
      {DownloadStatus::Downloading, 100.0f / 3.0f, 1, 3, "downloading", 33.333332, 2},
      {DownloadStatus::Paused, 50.0f, 50, 100, "paused", 50.0, 50},
      {DownloadStatus::Cancelled, 1.0f, 1, 100, "cancelled", 1.0, 99},
      {DownloadStatus::Completed, 1.0f, 1, 100, "completed", 1.0, 99},
      {DownloadStatus::Error, 1.0f, 1, 100, "error", 1.0, 99},
      {DownloadStatus::Downloading, nan, 0, 0, "downloading", nullptr, 0},
      {DownloadStatus::Downloading, std::numeric_limits<float>::infinity(), 5, 0, "downloading",
       nullptr, 0},
      {DownloadStatus::Downloading, 120.0f, 120, 100, "downloading", 120.0, 0},
  };
  record_downloaded_bytes(0);
  manual->advance(1s);
  record_downloaded_bytes(1);  // one byte per second
  for (const auto& c : cases) {
    EventRecorder events;
    download_state().set_status(c.status);
    report_download_progress(events.sink(), "f", c.progress, 1, 1, c.done, c.total);
    auto seen = events.seen();
    ASSERT_EQ(seen.size(), 1u);
    const Json& p = seen[0].second;
    EXPECT_EQ(p["state"], c.state);
    EXPECT_EQ(p["progress"].dump(), c.progress_json.dump()) << c.state;
    EXPECT_EQ(p["time_remaining"], c.remaining) << c.state;
  }
}

TEST_F(DownloadStateTest, ResetDuringAPauseLetsTheRunGoOnAsDownloading) {
  call("pause_download");
  EXPECT_TRUE(download_state().pause_requested.load());
  call("reset_download");
  EXPECT_FALSE(download_state().pause_requested.load());
  EventRecorder events;
  report_download_progress(events.sink(), "f", 1.0f, 1, 1, 1, 100);
  EXPECT_EQ(events.seen().at(0).second["state"], "downloading");
  EXPECT_EQ(call("get_download_state"), "\"idle\"");
}

TEST(DownloadStateValues, UnknownStatusCodesAreIdle) {
  for (std::uint8_t code : {std::uint8_t{6}, std::uint8_t{255}})
    EXPECT_EQ(download_status_name(code), "idle") << int(code);
}

TEST(DownloadStateValues, NonFiniteProgressAndSpeedAreWrittenAsNull) {
  DownloadProgress p;
  p.file = "f";
  p.progress = std::numeric_limits<float>::infinity();
  p.speed = std::nan("");
  p.state = DownloadStatus::Paused;
  EXPECT_EQ(
      to_json(p).dump(),
      R"({"file":"f","progress":null,"total_files":0,"current_file":0,"bytes_downloaded":0,)"
      R"("total_bytes":0,"speed":null,"time_remaining":0,"state":"paused","can_resume":false})");
}

TEST(DownloadStateValues, SaturatingConversion) {
  EXPECT_EQ(saturating_u64(-1.0), 0u);
  EXPECT_EQ(saturating_u64(std::nan("")), 0u);
  EXPECT_EQ(saturating_u64(2.9), 2u);
  EXPECT_EQ(saturating_u64(1e30), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace zarn::download_manager
