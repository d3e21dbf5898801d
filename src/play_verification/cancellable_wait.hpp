#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/cancellation.hpp"
#include "common/clock.hpp"
#include "common/runtime.hpp"

namespace zarn::play {

// A result that another thread settles, or the cancellation of a token, whichever comes first.
template <class T>
class Race {
 public:
  void settle(T value) {
    std::lock_guard lock(mutex_);
    result_.emplace(std::move(value));
    settled_.notify_all();
  }

  // Nothing when the cancellation won.
  static std::optional<T> await(const std::shared_ptr<Race>& race, const CancellationToken& token) {
    auto watch = token.watch([race] {
      std::lock_guard lock(race->mutex_);
      race->cancelled_ = true;
      race->settled_.notify_all();
    });
    std::unique_lock lock(race->mutex_);
    race->settled_.wait(lock, [&] { return race->result_ || race->cancelled_; });
    if (race->cancelled_) return std::nullopt;
    return std::move(race->result_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  std::optional<T> result_;
  bool cancelled_ = false;
};

// Runs `work` on the blocking pool and waits for whichever comes first: its result, or the
// cancellation of `token`. Nothing when the cancellation won; the work then runs on to its end
// on its own and its result is dropped there, so whatever it holds must let go of itself. The
// callers are worker tasks: work queued behind the workers that wait for it would never run.
template <class T>
std::optional<T> race_cancellation(const CancellationToken& token,
                                   std::move_only_function<T()> work) {
  auto race = std::make_shared<Race<T>>();
  runtime::spawn_blocking([race, work = std::move(work)]() mutable { race->settle(work()); });
  return Race<T>::await(race, token);
}

// Sleeps on the process clock; false when the cancellation came first. The sleep is a timer of
// the I/O loop and holds no thread of a pool.
inline bool sleep_unless_cancelled(const CancellationToken& token, Clock::Duration duration) {
  if (token.cancelled()) return false;
  auto race = std::make_shared<Race<bool>>();
  runtime::spawn_after(duration, [race] { race->settle(true); });
  return Race<bool>::await(race, token).has_value();
}

}  // namespace zarn::play
