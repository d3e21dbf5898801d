#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "common/ranked_lock.hpp"

namespace zarn {

namespace process_state {
// Puts every process-wide record back to its initial value. Tests only.
void reset_all_for_tests();
void register_reset(std::function<void()> reset);
}  // namespace process_state

// A process-wide record behind its own lock: created on first use, never destroyed, so tasks
// still running when the process ends never touch a destroyed object. A record of the play path
// names its rank, and test builds check that ranked records are locked in rank order.
template <class T, LockRank Rank = LockRank::Unranked>
class ProcessWide {
 public:
  class Access {
   public:
    explicit Access(ProcessWide& owner) : value_(&owner.value_) {
      if constexpr (Rank != LockRank::Unranked) lock_order::acquiring(Rank);
      lock_ = std::unique_lock(owner.mutex_);
    }
    ~Access() {
      lock_.unlock();
      if constexpr (Rank != LockRank::Unranked) lock_order::released(Rank);
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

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

  // The old value is destroyed after the lock is let go, so its destructor may lock others.
  void reset() {
    T dropped{};
    {
      Access access(*this);
      std::swap(dropped, *access);
    }
  }

 private:
  ProcessWide() = default;
  std::mutex mutex_;
  T value_{};
};

// A process-wide atomic counter that tests can put back to 0.
class ResettableCounter {
 public:
  explicit ResettableCounter() {
    process_state::register_reset([this] { value_.store(0); });
  }
  ResettableCounter(const ResettableCounter&) = delete;
  ResettableCounter& operator=(const ResettableCounter&) = delete;

  std::uint64_t fetch_add() { return value_.fetch_add(1); }
  std::uint64_t load() const { return value_.load(); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace zarn
