#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace zarn {

// One optional observer, called from any thread. The call runs outside the slot's lock, so an
// observer may set another one; replacing it from any other thread waits until no call of the
// old one is still running, so whatever the old observer refers to may go away at once.
template <class... Args>
class ObserverSlot {
 public:
  using Observer = std::function<void(Args...)>;

  void set(Observer observer) {
    Observer old;
    std::unique_lock lock(mutex_);
    old = std::exchange(observer_, std::move(observer));
    if (!calling_here()) idle_.wait(lock, [&] { return calls_ == 0; });
    lock.unlock();
  }

  void notify(Args... args) {
    Observer observer;
    {
      std::lock_guard lock(mutex_);
      if (!observer_) return;
      observer = observer_;
      ++calls_;
    }
    ++calling_depth();
    observer(args...);
    --calling_depth();
    std::lock_guard lock(mutex_);
    if (--calls_ == 0) idle_.notify_all();
  }

 private:
  static int& calling_depth() {
    thread_local int depth = 0;
    return depth;
  }
  static bool calling_here() { return calling_depth() > 0; }

  std::mutex mutex_;
  std::condition_variable idle_;
  Observer observer_;
  int calls_ = 0;
};

}  // namespace zarn
