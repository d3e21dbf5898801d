#include "common/observer_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace zarn {
namespace {

using namespace std::chrono_literals;

TEST(ObserverSlot, ReplacingWaitsForACallStillRunning) {
  ObserverSlot<int> slot;
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto seen = std::make_unique<std::atomic<int>>(0);
  slot.set([&, counter = seen.get()](int v) {
    entered.set_value();
    released.wait();
    *counter = v;  // the test frees the counter as soon as set() returns
  });
  std::thread caller([&] { slot.notify(7); });
  entered.get_future().wait();

  auto replaced = std::async(std::launch::async, [&] { slot.set(nullptr); });
  EXPECT_EQ(replaced.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  replaced.wait();
  EXPECT_EQ(*seen, 7);
  seen.reset();
  caller.join();
  slot.notify(8);  // nothing set: nothing runs
}

TEST(ObserverSlot, AnObserverMayReplaceItself) {
  ObserverSlot<int> slot;
  int calls = 0;
  slot.set([&](int) {
    ++calls;
    slot.set([&](int) { calls += 10; });
  });
  slot.notify(1);
  slot.notify(2);
  EXPECT_EQ(calls, 11);
}

}  // namespace
}  // namespace zarn
