#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "support/thread_count.hpp"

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
  manual->advance(19s);
  EXPECT_EQ(fut.wait_for(50ms), std::future_status::timeout);
  manual->advance(1s);
  EXPECT_EQ(fut.wait_for(10s), std::future_status::ready);
  set_clock_for_tests(nullptr);
}

TEST(Runtime, DelayedTasksWaitOnTimersAndHoldNoThread) {
  constexpr int COUNT = 2000;
  auto manual = std::make_shared<ManualClock>();
  set_clock_for_tests(manual);
  runtime::io();  // the loop's own thread, started before counting
  struct Fired {
    std::atomic<int> count = 0;
    std::promise<void> all;
  };
  auto fired = std::make_shared<Fired>();
  auto all = fired->all.get_future();
  const std::size_t before = test::process_threads();
  for (int i = 0; i < COUNT; ++i)
    runtime::spawn_after(20s, [fired] {
      if (++fired->count == COUNT) fired->all.set_value();
    });
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(test::process_threads(), before);
  // A clock put in place later does not move the timers on: they keep the one they began on.
  set_clock_for_tests(std::make_shared<ManualClock>());
  manual->advance(20s - 1ms);
  EXPECT_EQ(all.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(fired->count.load(), 0);
  manual->advance(1ms);
  EXPECT_EQ(all.wait_for(30s), std::future_status::ready) << fired->count.load();
  EXPECT_LE(runtime::worker_stats().threads, runtime::WORKER_THREADS);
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
