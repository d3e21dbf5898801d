#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "common/clock.hpp"

namespace zarn::test {

// A clock whose sleeps end at once and move its time on; it notes each sleep it cut short.
class InstantClock : public Clock {
 public:
  Instant now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  }
  void sleep_until(Instant deadline) override {
    std::lock_guard lock(mutex_);
    if (deadline > now_) {
      sleeps_.push_back(deadline - now_);
      now_ = deadline;
    }
  }
  std::vector<Duration> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  Instant now_{};
  std::vector<Duration> sleeps_;
};

// A clock that moves on by its tick at every reading, so time passes wherever the code looks at it;
// its sleeps end at once, moving it to their end.
class TickingClock : public Clock {
 public:
  explicit TickingClock(Duration tick) : tick_(tick) {}
  Instant now() override {
    std::lock_guard lock(mutex_);
    return now_ += tick_;
  }
  // The time without moving it on.
  Instant peek() {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  }
  void sleep_until(Instant deadline) override {
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, deadline);
  }

 private:
  const Duration tick_;
  std::mutex mutex_;
  Instant now_{};
};

}  // namespace zarn::test
