#include "game_launch/exit_watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "common/clock.hpp"
#include "common/process_state.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/play_fixture.hpp"
#include "play_verification/play_session.hpp"
#include "play_verification/play_state.hpp"
#include "support/temp_dir.hpp"
#include "tunnel/manager/transport_registry.hpp"

namespace zarn::game_launch {
namespace {

using namespace std::chrono;
using platform::ProcessEntry;
using play::PlayStateKind;

// A process that "runs" for a while on the manual clock and then ends with its code.
class FakeProcess : public platform::WatchedProcess {
 public:
  FakeProcess(ManualClock& clock, milliseconds runs, Result<std::optional<std::uint32_t>> outcome)
      : clock_(clock), runs_(runs), outcome_(std::move(outcome)) {}
  Result<std::optional<std::uint32_t>> wait_for_exit() override {
    clock_.advance(runs_);
    return outcome_;
  }

 private:
  ManualClock& clock_;
  milliseconds runs_;
  Result<std::optional<std::uint32_t>> outcome_;
};

// Re-attaching to a wrapper's child cannot happen on Linux, where an orphan gets a new parent,
// so these tests give the watchdog a process table of their own.
class Watchdog : public ::testing::Test {
 protected:
  struct Plan {
    milliseconds runs{0};
    Result<std::optional<std::uint32_t>> outcome;
  };

  void SetUp() override {
    process_state::reset_all_for_tests();
    set_clock_for_tests(clock);
    play::set_play_state(PlayStateKind::GameSessionActive);
    folder.write("ZarnClient.exe", "MZ");
    folder.write("auto_login.dat", "secret");
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    process_state::reset_all_for_tests();
  }

  command::ProcessWatch services() {
    return {[this](std::uint32_t pid) -> Result<std::unique_ptr<platform::WatchedProcess>> {
              std::lock_guard lock(mutex);
              opened.push_back(pid);
              auto it = plans.find(pid);
              if (it == plans.end()) return fail("No such process");
              return std::make_unique<FakeProcess>(*clock, it->second.runs, it->second.outcome);
            },
            [this]() -> Result<std::vector<ProcessEntry>> {
              std::lock_guard lock(mutex);
              auto n = snapshots++;
              if (n < static_cast<int>(snapshot_failures)) return fail("snapshot failed");
              return table;
            }};
  }

  // A session through the play gate whose game started, as a launch hands it to its watchdog.
  // Its selection is recorded on a clock of its own, so the selection's expiry task never sleeps
  // on the clock the watch runs on.
  play::PlaySession started_session(tunnel::TransportBinding binding = {}) {
    auto installation = std::filesystem::canonical(folder / "ZarnClient.exe");
    auto selection_clock = std::make_shared<ManualClock>();
    set_clock_for_tests(selection_clock);
    test::ExpiryWatch expiry;
    EXPECT_TRUE(expiry.wait_asleep(play::record_live_selection(binding, installation, 0)));
    auto claimed = play::PlaySession::claim(0, installation);
    selection_clock->advance(hours(1));  // the expiry task wakes to an empty slot
    set_clock_for_tests(clock);
    EXPECT_TRUE(claimed) << claimed.error();
    play::PlaySession session = std::move(claimed).value();
    session.game_started();
    return session;
  }

  void watch(play::PlaySession session, std::uint32_t pid) {
    watch_game_exit({std::move(session), GameFolder(folder.path().string()), pid}, services());
  }
  void run(std::uint32_t pid) { watch(started_session(), pid); }

  // Runs the watch on its own thread and moves the clock on while it sleeps.
  void run_pumping(std::uint32_t pid) {
    std::atomic<bool> done{false};
    auto session = started_session();
    std::thread watcher([&] {
      watch(std::move(session), pid);
      done = true;
    });
    // One step per pass, so the clock never runs ahead of the search.
    int stepped_at = -1;
    while (!done) {
      if (snapshots != stepped_at && clock->wait_for_sleepers(1, milliseconds(20))) {
        stepped_at = snapshots;
        clock->advance(CHILD_SEARCH_PAUSE);
      }
    }
    watcher.join();
  }

  std::string log() {
    auto dir = folder / "crash_reports";
    std::vector<std::filesystem::path> logs;
    if (std::filesystem::exists(dir)) {
      for (const auto& e : std::filesystem::directory_iterator(dir)) logs.push_back(e.path());
    }
    if (logs.size() != 1) return "<" + std::to_string(logs.size()) + " logs>";
    return test::read_file(logs.front());
  }
  bool session_ended() {
    return play::current_play_state() == play::PlayState(PlayStateKind::VerificationRequired) &&
           !std::filesystem::exists(folder / "auto_login.dat");
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  test::TempDir folder;
  std::mutex mutex;
  std::map<std::uint32_t, Plan> plans;
  std::vector<ProcessEntry> table;
  std::size_t snapshot_failures = 0;
  std::atomic<int> snapshots{0};
  std::vector<std::uint32_t> opened;
};

TEST_F(Watchdog, ProcessThatCannotBeOpenedIsLoggedAndStillEndsTheSession) {
  run(4000);
  auto text = log();
  EXPECT_NE(text.find("pid=4000\n"), std::string::npos);
  EXPECT_NE(text.find("\nexit_code=unavailable\n"), std::string::npos);
  EXPECT_NE(text.find("\nerror=OpenProcess(4000, SYNCHRONIZE|PROCESS_QUERY_LIMITED_INFORMATION) "
                      "failed - PID may have already exited\n"),
            std::string::npos);
  EXPECT_TRUE(session_ended());
}

TEST_F(Watchdog, CleanExitAfterTenSecondsIsNotReattached) {
  plans[100] = {seconds(10), std::optional<std::uint32_t>(0)};
  table = {{101, 100, "ZarnClient.exe"}};
  run(100);
  auto text = log();
  EXPECT_NE(text.find("elapsed_ms=10000\nexit_code_dec=0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("RE-ATTACH"), std::string::npos);
  EXPECT_EQ(snapshots, 0);
  EXPECT_TRUE(session_ended());
}

TEST_F(Watchdog, WrapperChildIsFoundAndWatchedInstead) {
  plans[100] = {seconds(2), std::optional<std::uint32_t>(1)};
  plans[103] = {seconds(30), std::optional<std::uint32_t>(0xC0000005)};
  snapshot_failures = 1;
  table = {{102, 100, "helper.exe"},
           {103, 100, "Glimmerfall.exe"},
           {104, 100, "ZarnClient.exe"},
           {105, 7, "zarn.exe"}};
  run_pumping(100);
  auto text = log();
  EXPECT_NE(text.find("exited_at_local=2027-01-15"), std::string::npos);
  EXPECT_NE(text.find("elapsed_ms=2000\nexit_code_dec=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("exit_code_name=TerminateProcess(generic, exit code 1)\n\n"
                      "=== WRAPPER SHIM RE-ATTACH ===\nrewatched_pid=103\n"
                      "rewatched_exit_code_dec=-1073741819\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("error="), std::string::npos);
  EXPECT_EQ(opened, (std::vector<std::uint32_t>{100, 103}));
  EXPECT_EQ(snapshots, 2);
  EXPECT_TRUE(session_ended());
}

TEST_F(Watchdog, ExitedAtIsTheChildsEnd) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  plans[100] = {seconds(2), std::optional<std::uint32_t>(0)};
  plans[103] = {seconds(30), std::optional<std::uint32_t>(0)};
  table = {{103, 100, "GLIMMERFALL.EXE"}};
  run(100);
  // Started at 08:00:00 UTC; the wrapper ended 2 s later, the child 30 s after that.
  auto text = log();
  EXPECT_NE(text.find("launched_at_local=2027-01-15 08:00:00.000\n"
                      "exited_at_local=2027-01-15 08:00:32.000\nelapsed_ms=2000\n"),
            std::string::npos)
      << text;
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(Watchdog, QuickExitWithoutChildIsSearchedForThreeSeconds) {
  plans[100] = {milliseconds(300), std::optional<std::uint32_t>(0)};
  table = {{101, 99, "ZarnClient.exe"}};
  auto before = clock->now();
  run_pumping(100);
  EXPECT_GE(clock->now() - before, CHILD_SEARCH_LIMIT);
  EXPECT_GE(snapshots, 2);
  auto text = log();
  EXPECT_EQ(text.find("RE-ATTACH"), std::string::npos) << text;
  EXPECT_EQ(text.find("error="), std::string::npos);
  EXPECT_TRUE(session_ended());
}

TEST_F(Watchdog, NoReattachForHigherCodesOrLateExits) {
  struct Case {
    milliseconds runs;
    std::uint32_t code;
  };
  for (auto c : {Case{milliseconds(100), 2}, Case{milliseconds(5000), 0},
                 Case{milliseconds(100), 0xC0000005}}) {
    std::filesystem::remove_all(folder / "crash_reports");
    snapshots = 0;
    plans[100] = {c.runs, std::optional<std::uint32_t>(c.code)};
    table = {{101, 100, "Glimmerfall.exe"}};
    run(100);
    EXPECT_EQ(snapshots, 0) << c.code;
    EXPECT_EQ(log().find("RE-ATTACH"), std::string::npos) << c.code;
  }
}

TEST_F(Watchdog, FailuresAreLoggedWithTheirErrorText) {
  struct Case {
    std::string name;
    std::map<std::uint32_t, Plan> plans;
    std::string expected;
  };
  const std::string wait_failed = "WaitForSingleObject failed while observing the game process";
  std::vector<Case> cases = {
      {"wait fails", {{100, {milliseconds(0), fail("EINVAL")}}},
       "exit_code=unavailable\n\nerror=" + wait_failed + "\n"},
      {"child cannot be opened", {{100, {milliseconds(0), std::optional<std::uint32_t>(1)}}},
       "rewatched_pid=101\nrewatched_exit_code=unavailable\n\nerror=OpenProcess(101, "
       "SYNCHRONIZE|PROCESS_QUERY_LIMITED_INFORMATION) failed for wrapper child\n"},
      {"child wait fails",
       {{100, {milliseconds(0), std::optional<std::uint32_t>(0)}},
        {101, {milliseconds(0), fail("EINVAL")}}},
       "rewatched_pid=101\nrewatched_exit_code=unavailable\n\nerror=" + wait_failed + "\n"},
      {"code unknown", {{100, {milliseconds(0), std::optional<std::uint32_t>()}}},
       "exit_code=unavailable\n\ncaptured_by="},
  };
  for (auto& c : cases) {
    std::filesystem::remove_all(folder / "crash_reports");
    test::write_file(folder / "auto_login.dat", "secret");
    play::set_play_state(PlayStateKind::GameSessionActive);
    plans = c.plans;
    table = {{101, 100, "ZarnClient.exe"}};
    run(100);
    EXPECT_NE(log().find(c.expected), std::string::npos) << c.name << "\n" << log();
    EXPECT_TRUE(session_ended()) << c.name;
  }
}

class ReadyTransport : public tunnel::ActiveTransport {
 public:
  tunnel::TunnelTransportState current_state() override {
    return tunnel::transport_state::Ready{tunnel::TransportKind::Quic, {}};
  }
};

TEST_F(Watchdog, EndedGameDropsOnlyItsOwnTransport) {
  plans[100] = {seconds(10), std::optional<std::uint32_t>(0)};
  // The first game's transport was replaced by a newer one while it ran.
  auto replaced = tunnel::await_transport_ready(std::make_unique<ReadyTransport>());
  ASSERT_TRUE(replaced);
  auto other = started_session(*replaced);
  auto binding = tunnel::await_transport_ready(std::make_unique<ReadyTransport>());
  ASSERT_TRUE(binding);
  watch(std::move(other), 100);
  EXPECT_TRUE(tunnel::transport_ready_for(binding->transport_sequence));
  std::filesystem::remove_all(folder / "crash_reports");
  watch(started_session(*binding), 100);
  EXPECT_FALSE(tunnel::transport_ready_for(binding->transport_sequence));
}

}  // namespace
}  // namespace zarn::game_launch
