#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace asio {
class io_context;
}

namespace zarn::runtime {

using Task = std::move_only_function<void()>;

// The most threads each pool runs at once; tasks beyond them wait in the pool's queue. A
// worker task never waits for one still queued (work that is raced or waited for goes to the
// blocking pool, delays to timers), so a full queue only slows, never stalls. The worker
// bound leaves room for every long command the front end keeps running at once (downloads,
// checks, launches, verification, web calls) beside its pause, cancel and status calls.
inline constexpr std::size_t WORKER_THREADS = 32;
inline constexpr std::size_t BLOCKING_THREADS = 16;

// Runs blocking work on the worker pool, a thread for each task up to its bound; threads
// retire after a quiet spell. Nobody joins a task; exceptions escaping a task are reported and
// swallowed.
void spawn(Task task);

// Blocking jobs that another task waits for (server probes, look-ahead reads, raced work), on
// a pool of their own. Such a job waits at most for the I/O loop or for the running task that
// started it, never for a job still queued.
void spawn_blocking(Task task);

// Runs `task` on the worker pool once `delay` has passed on the process clock of this moment.
// Until then it waits on a timer of the I/O loop, holding no thread.
void spawn_after(std::chrono::steady_clock::duration delay, Task task);

// The one event loop for timers and sockets; it runs on a thread of its own.
asio::io_context& io();

struct PoolStats {
  std::size_t threads = 0;
  std::size_t idle = 0;
};
PoolStats worker_stats();

}  // namespace zarn::runtime
