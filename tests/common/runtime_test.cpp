#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/runtime.hpp"

namespace zarn {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, WorkerPoolGrowsWhileEveryWorkerBlocks) {
  // Twelve tasks that all wait for each other only finish if each gets a thread of its own.
  constexpr int COUNT = 12;
  std::latch all_running(COUNT);
  std::promise<void> done;
  std::atomic<int> finished = 0;
  for (int i = 0; i < COUNT; ++i) {
    runtime::spawn([&] {
      all_running.arrive_and_wait();
      if (++finished == COUNT) done.set_value();
    });
  }
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(Runtime, TaskThatThrowsDoesNotKillThePool) {
  runtime::spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  runtime::spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(Runtime, SpawnAfterWaitsForTheInjectedClock) {
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);
  std::promise<void> fired;
  auto fut = fired.get_future();
  runtime::spawn_after(20s, [&] { fired.set_value(); });
  ASSERT_TRUE(manual->wait_for_sleepers(1));
  manual->advance(19s);
  EXPECT_EQ(fut.wait_for(50ms), std::future_status::timeout);
  manual->advance(1s);
  EXPECT_EQ(fut.wait_for(10s), std::future_status::ready);
  set_clock_for_tests(nullptr);
}

TEST(Runtime, ManualClockMovesWallTimeAlong) {
  ManualClock manual;
  auto before = manual.unix_seconds();
  manual.advance(90s);
  EXPECT_EQ(manual.unix_seconds(), before + 90);
}

}  // namespace
}  // namespace zarn
