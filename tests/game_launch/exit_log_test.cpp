#include "game_launch/exit_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/clock.hpp"
#include "support/temp_dir.hpp"

namespace zarn::game_launch {
namespace {

using namespace std::chrono;

// Local time three hours ahead of UTC, whatever the machine's zone.
class FixedZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "XYZ-3", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::optional<std::string> saved_;
};

// 2027-01-15 08:00:00 UTC.
const system_clock::time_point NOON_ISH{seconds(1'800'000'000)};

TEST_F(FixedZone, TimeStampsAndLogNameUseLocalTime) {
  EXPECT_EQ(format_local_timestamp(NOON_ISH + milliseconds(45)), "2027-01-15 11:00:00.045");
  EXPECT_EQ(format_local_timestamp(NOON_ISH + hours(13) + milliseconds(999)),
            "2027-01-16 00:00:00.999");
  EXPECT_EQ(observed_exit_log_name(4242, NOON_ISH + seconds(3723)),
            "launcher_observed_exit_4242_20270115_120203.log");
}

TEST(ExitCodes, FourFormsAndNames) {
  struct Case {
    std::uint32_t code;
    std::string dec, unsigned_, hex, name;
  };
  const Case cases[] = {
      {0, "0", "0", "00000000", "STATUS_SUCCESS (clean exit)"},
      {1, "1", "1", "00000001", "TerminateProcess(generic, exit code 1)"},
      {0xC0000005, "-1073741819", "3221225477", "C0000005", "STATUS_ACCESS_VIOLATION"},
      {0xC0000409, "-1073740791", "3221226505", "C0000409",
       "STATUS_STACK_BUFFER_OVERRUN (__fastfail / GS cookie - common AC __fastfail signature)"},
      {0x40010004, "1073807364", "1073807364", "40010004",
       "DBG_TERMINATE_PROCESS (debugger detached/killed - AC anti-debug action)"},
      {0xFFFFFFFF, "-1", "4294967295", "FFFFFFFF", "unknown"},
      {2, "2", "2", "00000002", "unknown"},
  };
  for (const auto& c : cases) {
    ObservedExit exit;
    exit.exit_code = c.code;
    auto text = observed_exit_log_text(exit);
    auto expected = "exit_code_dec=" + c.dec + "\nexit_code_unsigned=" + c.unsigned_ +
                    "\nexit_code_hex=0x" + c.hex + "\nexit_code_name=" + c.name + "\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
  EXPECT_FALSE(exit_code_name(std::nullopt));
}

TEST(ExitLog, GoldenTextWithReattachAndError) {
  ObservedExit exit;
  exit.pid = 812;
  exit.launched_at_local = "2027-01-15 11:00:00.000";
  exit.exited_at_local = "2027-01-15 11:05:30.250";
  exit.elapsed_ms = 2000;
  exit.exit_code = 1;
  exit.reattached = true;
  exit.rewatched_pid = 813;
  exit.rewatched_exit_code = 0xC0000005;
  EXPECT_EQ(observed_exit_log_text(exit),
            "=== LAUNCHER OBSERVED EXIT ===\n"
            "format=1\n"
            "pid=812\n"
            "launched_at_local=2027-01-15 11:00:00.000\n"
            "exited_at_local=2027-01-15 11:05:30.250\n"
            "elapsed_ms=2000\n"
            "exit_code_dec=1\n"
            "exit_code_unsigned=1\n"
            "exit_code_hex=0x00000001\n"
            "exit_code_name=TerminateProcess(generic, exit code 1)\n"
            "\n"
            "=== WRAPPER SHIM RE-ATTACH ===\n"
            "rewatched_pid=813\n"
            "rewatched_exit_code_dec=-1073741819\n"
            "rewatched_exit_code_unsigned=3221225477\n"
            "rewatched_exit_code_hex=0xC0000005\n"
            "rewatched_exit_code_name=STATUS_ACCESS_VIOLATION\n"
            "\n"
            "captured_by=zarn-launcher (native watchdog)\n");

  ObservedExit failed;
  failed.pid = 9;
  failed.launched_at_local = "a";
  failed.exited_at_local = "b";
  failed.reattached = true;
  failed.rewatched_pid = 10;
  failed.error = "why";
  EXPECT_EQ(observed_exit_log_text(failed),
            "=== LAUNCHER OBSERVED EXIT ===\nformat=1\npid=9\nlaunched_at_local=a\n"
            "exited_at_local=b\nelapsed_ms=0\nexit_code=unavailable\n\n"
            "=== WRAPPER SHIM RE-ATTACH ===\nrewatched_pid=10\nrewatched_exit_code=unavailable\n"
            "\nerror=why\n\ncaptured_by=zarn-launcher (native watchdog)\n");
}

TEST_F(FixedZone, WriteCreatesTheFolderAndNamesTheFileByWriteTime) {
  auto clock = std::make_shared<ManualClock>();
  set_clock_for_tests(clock);
  test::TempDir dir;
  ObservedExit exit;
  exit.pid = 77;
  write_observed_exit_log(dir / "crash_reports" / "deeper", exit);
  auto file = dir / "crash_reports" / "deeper" / "launcher_observed_exit_77_20270115_110000.log";
  EXPECT_EQ(test::read_file(file), observed_exit_log_text(exit));
  // A folder that cannot be made loses the log without a word.
  test::write_file(dir / "blocker", "");
  write_observed_exit_log(dir / "blocker" / "crash_reports", exit);
  EXPECT_FALSE(std::filesystem::exists(dir / "blocker" / "crash_reports"));
  set_clock_for_tests(nullptr);
}

// The log's name follows from the game's process id and the time, so another program can
// put a link there ahead of it: the log takes the link's place, and the file it reaches keeps
// its content.
TEST_F(FixedZone, ALinkPlantedWhereTheLogGoesIsReplacedAndItsTargetLeftAlone) {
  auto clock = std::make_shared<ManualClock>();
  set_clock_for_tests(clock);
  test::TempDir dir;
  std::filesystem::create_directories(dir / "crash_reports");
  test::write_file(dir / "notes.txt", "the player's notes");
  const auto log = dir / "crash_reports" / "launcher_observed_exit_77_20270115_110000.log";
  std::filesystem::create_symlink(dir / "notes.txt", log);
  ObservedExit exit;
  exit.pid = 77;
  write_observed_exit_log(dir / "crash_reports", exit);
  EXPECT_EQ(test::read_file(dir / "notes.txt"), "the player's notes");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(log)));
  EXPECT_EQ(test::read_file(log), observed_exit_log_text(exit));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "crash_reports"), {}), 1);
  set_clock_for_tests(nullptr);
}

// crash_reports as a link, whoever made it, is refused by the crash upload's scan, and so it
// is by the log's writer: nothing is written where the link leads, nothing there removed.
TEST_F(FixedZone, NoLogIsWrittenIntoALinkedCrashReportsFolder) {
  auto clock = std::make_shared<ManualClock>();
  set_clock_for_tests(clock);
  test::TempDir dir;
  test::TempDir elsewhere;
  std::filesystem::create_symlink(elsewhere.path(), dir / "crash_reports");
  ObservedExit exit;
  exit.pid = 77;
  write_observed_exit_log(dir / "crash_reports", exit);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "crash_reports"));
  set_clock_for_tests(nullptr);
}

}  // namespace
}  // namespace zarn::game_launch
