#include "common/clock.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/shared_clock.hpp"

namespace zarn {
namespace {

class RealClock : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
  void sleep_until(Instant deadline) override { std::this_thread::sleep_until(deadline); }
};

struct ClockSlot {
  std::mutex mutex;
  std::shared_ptr<Clock> current = std::make_shared<RealClock>();
};

ClockSlot& slot() {
  static ClockSlot* s = new ClockSlot();
  return *s;
}

// Each thread keeps the clock it used last alive while it sleeps on it.
thread_local std::shared_ptr<Clock> t_clock_hold;

}  // namespace

std::int64_t Clock::unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
}

std::int64_t Clock::unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall_now().time_since_epoch()).count();
}

Clock& clock() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  t_clock_hold = s.current;
  return *t_clock_hold;
}

std::shared_ptr<Clock> shared_clock() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.current;
}

void set_clock_for_tests(std::shared_ptr<Clock> replacement) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.current = replacement ? std::move(replacement) : std::make_shared<RealClock>();
}

struct ManualClock::State {
  std::mutex mutex;
  std::condition_variable changed;
  Instant now{std::chrono::hours(1000)};
  std::chrono::system_clock::time_point wall{std::chrono::seconds(1'800'000'000)};
  int sleepers = 0;
};

ManualClock::ManualClock() : state_(std::make_shared<State>()) {}

Clock::Instant ManualClock::now() {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

std::chrono::system_clock::time_point ManualClock::wall_now() {
  std::lock_guard lock(state_->mutex);
  return state_->wall;
}

void ManualClock::sleep_until(Instant deadline) {
  auto state = state_;
  std::unique_lock lock(state->mutex);
  ++state->sleepers;
  state->changed.notify_all();
  state->changed.wait(lock, [&] { return state->now >= deadline; });
  --state->sleepers;
}

void ManualClock::advance(Duration d) {
  std::lock_guard lock(state_->mutex);
  state_->now += d;
  state_->wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  state_->changed.notify_all();
}

bool ManualClock::wait_for_sleepers(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->sleepers >= count; });
}

}  // namespace zarn
