#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zarn {

struct CancellationState {
  std::atomic<bool> flag{false};
  std::mutex mutex;
  std::map<std::uint64_t, std::function<void()>> watchers;
  std::uint64_t next_id = 0;
};

// A request to stop long work, which the work looks at between its steps. Copies share one
// flag, so whoever calls the work off needs no hold on the work itself, and the work may hand
// the token on to whatever it waits for.
class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<CancellationState>()) {}

  void cancel() const;
  // Withdraws the request, for a record that goes back to its start between two runs.
  void clear() const { state_->flag.store(false); }
  bool cancelled() const { return state_->flag.load(); }

  // Runs `on_cancel` once when the token is cancelled (at once when it already is) while the
  // watch lives; a waiter wakes through it instead of looking at the flag again and again. A
  // cancel that began before the watch ended may still run it just after, so `on_cancel` holds
  // a share of what it touches.
  class Watch {
   public:
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

   private:
    friend class CancellationToken;
    Watch(std::shared_ptr<CancellationState> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    std::shared_ptr<CancellationState> state_;
    std::uint64_t id_;
  };
  [[nodiscard]] Watch watch(std::function<void()> on_cancel) const;

 private:
  std::shared_ptr<CancellationState> state_;
};

}  // namespace zarn
