#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace asio {
class io_context;
}

namespace zarn::runtime {

using Task = std::move_only_function<void()>;

// Runs blocking work on the worker pool. The pool grows by a thread whenever every worker is
// busy, so long downloads or launch polling can never hold up a pause, cancel or status call.
// Nobody joins a task; exceptions escaping a task are reported and swallowed.
void spawn(Task task);

// Short blocking jobs (server probes) on a pool of their own.
void spawn_blocking(Task task);

// Runs `task` on the worker pool once `delay` has passed on the process clock.
void spawn_after(std::chrono::steady_clock::duration delay, Task task);

// The one event loop for timers and sockets; it runs on a thread of its own.
asio::io_context& io();

struct PoolStats {
  std::size_t threads = 0;
  std::size_t idle = 0;
};
PoolStats worker_stats();

}  // namespace zarn::runtime
