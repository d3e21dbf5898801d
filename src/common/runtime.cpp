#include "common/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "common/clock.hpp"
#include "common/output.hpp"

namespace zarn::runtime {
namespace {

// A pool whose threads are created on demand and retire after a quiet spell.
class ElasticPool {
 public:
  explicit ElasticPool(std::string name) : name_(std::move(name)) {}

  void submit(Task task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size()) {
      ++threads_;
      std::thread([this] { work(); }).detach();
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
      bool got = ready_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run(task);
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
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

ElasticPool& workers() {
  static auto* pool = new ElasticPool("worker");
  return *pool;
}

ElasticPool& blocking() {
  static auto* pool = new ElasticPool("blocking");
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

}  // namespace

void spawn(Task task) { workers().submit(std::move(task)); }

void spawn_blocking(Task task) { blocking().submit(std::move(task)); }

void spawn_after(std::chrono::steady_clock::duration delay, Task task) {
  spawn([delay, task = std::move(task)]() mutable {
    clock().sleep_for(delay);
    task();
  });
}

asio::io_context& io() {
  static auto* loop = new IoLoop();
  return loop->context;
}

PoolStats worker_stats() { return workers().stats(); }

}  // namespace zarn::runtime
