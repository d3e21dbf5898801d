#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace zarn {

namespace process_state {
// Puts every process-wide record back to its initial value. Tests only.
void reset_all_for_tests();
void register_reset(std::function<void()> reset);
}  // namespace process_state

// A process-wide record behind its own lock: created on first use, never destroyed, so tasks
// still running when the process ends never touch a destroyed object.
template <class T>
class ProcessWide {
 public:
  class Access {
   public:
    explicit Access(ProcessWide& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  static ProcessWide& instance() {
    static ProcessWide* self = [] {
      auto* created = new ProcessWide();
      process_state::register_reset([created] { created->reset(); });
      return created;
    }();
    return *self;
  }

  Access lock() { return Access(*this); }

  void reset() {
    std::lock_guard lock(mutex_);
    value_ = T{};
  }

 private:
  ProcessWide() = default;
  std::mutex mutex_;
  T value_{};
};

}  // namespace zarn
