#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace zarn::tunnel {

// One-shot: cancelling wakes every waiter and runs every registered wake-up once; it cannot be
// reset.
class StopSignal {
 public:
  void cancel() {
    cancel_then_wake([] {});
  }
  // Cancels, runs `first` (once, by the first canceller only), then wakes the waiters, so
  // whatever `first` does happens before any of them can act on the cancel.
  void cancel_then_wake(const std::function<void()>& first) {
    std::lock_guard running(run_mutex_);
    std::map<std::uint64_t, std::function<void()>> wakes;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      cancelled_ = true;
      wakes.swap(wakes_);
    }
    first();
    {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
    for (auto& [id, wake] : wakes) wake();
  }
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  // Runs `wake` on cancel, or at once when already cancelled. The number lets a waiter that
  // ends first take its wake-up back.
  std::uint64_t on_cancel(std::function<void()> wake) {
    {
      std::lock_guard lock(mutex_);
      if (!cancelled_) {
        wakes_.emplace(++next_id_, std::move(wake));
        return next_id_;
      }
    }
    wake();
    return 0;
  }
  // Once this returns, the wake-up registered under `id` no longer runs.
  void forget(std::uint64_t id) {
    std::function<void()> dropped;
    std::lock_guard running(run_mutex_);  // a cancel that already took it has finished it
    std::lock_guard lock(mutex_);
    auto found = wakes_.find(id);
    if (found == wakes_.end()) return;
    dropped = std::move(found->second);
    wakes_.erase(found);
  }
  template <class Duration>
  bool wait_for(Duration duration) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [&] { return cancelled_; });
  }

 private:
  std::mutex run_mutex_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  std::map<std::uint64_t, std::function<void()>> wakes_;
  std::uint64_t next_id_ = 0;
};

}  // namespace zarn::tunnel
