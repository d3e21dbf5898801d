#pragma once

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

}  // namespace zarn::test
