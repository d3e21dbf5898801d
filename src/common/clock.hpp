#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace zarn {

// Every deadline, sleep and time stamp goes through this clock, so tests can move time on
// instead of sleeping through long waits.
class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  virtual void sleep_until(Instant deadline) = 0;
  void sleep_for(Duration d) { sleep_until(now() + d); }

  std::int64_t unix_seconds();
  std::int64_t unix_millis();
};

Clock& clock();

// Replaces the process clock; passing nullptr restores the real one. Tests only.
void set_clock_for_tests(std::shared_ptr<Clock> replacement);

// A clock that moves only when told; sleepers wake as soon as time passes their deadline.
class ManualClock : public Clock {
 public:
  ManualClock();
  Instant now() override;
  std::chrono::system_clock::time_point wall_now() override;
  void sleep_until(Instant deadline) override;

  void advance(Duration d);
  // Waits (in real time, bounded) until at least `count` threads sleep on this clock.
  bool wait_for_sleepers(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zarn
