#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "common/clock.hpp"

namespace zarn::download_manager {

// A clock whose sleeps end at once, moving its time on and noting how long each was. Its
// wall clock starts at a fixed instant and moves with it.
class InstantClock : public Clock {
 public:
  Instant now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::system_clock::time_point wall_now() override {
    std::lock_guard lock(mutex_);
    return wall_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - Instant{});
  }
  void sleep_until(Instant deadline) override {
    std::lock_guard lock(mutex_);
    if (deadline > now_) {
      sleeps_.push_back(deadline - now_);
      now_ = deadline;
    }
  }
  void advance(Duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  std::vector<Duration> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  Instant now_{};
  std::chrono::system_clock::time_point wall_{std::chrono::seconds(1'800'000'000)};
  std::vector<Duration> sleeps_;
};

}  // namespace zarn::download_manager
