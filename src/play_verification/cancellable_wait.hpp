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

// Runs `work` on the worker pool and waits for whichever comes first: its result, or the
// cancellation of `token`. Nothing when the cancellation won; the work then runs on to its end
// on its own and its result is dropped there, so whatever it holds must let go of itself.
template <class T>
std::optional<T> race_cancellation(const CancellationToken& token,
                                   std::move_only_function<T()> work) {
  struct Race {
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<T> result;
    bool cancelled = false;
  };
  auto race = std::make_shared<Race>();
  auto watch = token.watch([race] {
    std::lock_guard lock(race->mutex);
    race->cancelled = true;
    race->settled.notify_all();
  });
  runtime::spawn([race, work = std::move(work)]() mutable {
    T value = work();
    std::lock_guard lock(race->mutex);
    race->result.emplace(std::move(value));
    race->settled.notify_all();
  });
  std::unique_lock lock(race->mutex);
  race->settled.wait(lock, [&] { return race->result || race->cancelled; });
  if (race->cancelled) return std::nullopt;
  return std::move(race->result);
}

// Sleeps on the process clock; false when the cancellation came first.
inline bool sleep_unless_cancelled(const CancellationToken& token, Clock::Duration duration) {
  if (token.cancelled()) return false;
  Clock::Instant until = clock().now() + duration;
  return race_cancellation<bool>(token,
                                 [until] {
                                   clock().sleep_until(until);
                                   return true;
                                 })
      .has_value();
}

}  // namespace zarn::play
