#include "common/runtime.hpp"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/clock.hpp"
#include "common/output.hpp"
#include "common/shared_clock.hpp"

namespace zarn::runtime {
namespace {

using namespace std::chrono_literals;

// A pool whose threads are created on demand up to its bound and retire after a quiet spell.
class BoundedPool {
 public:
  BoundedPool(std::string name, std::size_t limit) : name_(std::move(name)), limit_(limit) {}

  void submit(Task task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && threads_ < limit_) {
      ++threads_;
      try {
        std::thread([this] { work(); }).detach();
      } catch (const std::system_error&) {
        --threads_;
        // The threads there are run the task later; with none, nothing ever would.
        if (threads_ == 0) {
          queue_.pop_back();
          throw;
        }
      }
    }
    ready_.notify_one();
  }

  PoolStats stats() {
    std::lock_guard lock(mutex_);
    return {threads_, idle_};
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool got = ready_.wait_for(lock, 30s, [&] { return !queue_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run(task);
      task = nullptr;  // what the task holds goes before the next one starts
      lock.lock();
    }
  }

  void run(Task& task) {
    try {
      task();
    } catch (const std::exception& e) {
      out::line(name_ + " task ended with an exception: " + e.what());
    } catch (...) {
      out::line(name_ + " task ended with an unknown exception");
    }
  }

  std::string name_;
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

BoundedPool& workers() {
  static auto* pool = new BoundedPool("worker", WORKER_THREADS);
  return *pool;
}

BoundedPool& blocking() {
  static auto* pool = new BoundedPool("blocking", BLOCKING_THREADS);
  return *pool;
}

struct IoLoop {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  IoLoop() {
    std::thread([this] {
      for (;;) {
        try {
          context.run();
          return;
        } catch (const std::exception& e) {
          out::line(std::string("io task ended with an exception: ") + e.what());
        }
      }
    }).detach();
  }
};

// The longest a delayed task's timer waits in real time before it reads its clock again, so
// a clock that is moved on rather than running (a test's) is seen as promptly as the real one.
constexpr auto RECHECK = 100ms;

// A task waiting for its deadline on the clock it was given, on a timer of the I/O loop.
class Delayed : public std::enable_shared_from_this<Delayed> {
 public:
  Delayed(std::shared_ptr<Clock> on, Clock::Instant deadline, Task task)
      : timer_(io()), clock_(std::move(on)), deadline_(deadline), task_(std::move(task)) {}

  // Runs on the I/O loop only, once armed.
  void arm() {
    auto left = deadline_ - clock_->now();
    if (left <= Clock::Duration::zero()) {
      spawn(std::move(task_));
      return;
    }
    timer_.expires_after(std::min<Clock::Duration>(left, RECHECK));
    timer_.async_wait([self = shared_from_this()](const asio::error_code&) { self->arm(); });
  }

 private:
  asio::steady_timer timer_;
  std::shared_ptr<Clock> clock_;
  Clock::Instant deadline_;
  Task task_;
};

}  // namespace

void spawn(Task task) { workers().submit(std::move(task)); }

void spawn_blocking(Task task) { blocking().submit(std::move(task)); }

void spawn_after(std::chrono::steady_clock::duration delay, Task task) {
  std::shared_ptr<Clock> on = shared_clock();
  Clock::Instant deadline = on->now() + delay;
  auto delayed = std::make_shared<Delayed>(std::move(on), deadline, std::move(task));
  asio::post(io(), [delayed] { delayed->arm(); });
}

asio::io_context& io() {
  static auto* loop = new IoLoop();
  return loop->context;
}

PoolStats worker_stats() { return workers().stats(); }

}  // namespace zarn::runtime
