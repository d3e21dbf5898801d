#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/process_state.hpp"

namespace zarn::tunnel {

// The records of the play path are always locked in this order when more than one is held.
// TUNNEL_CONNECTING is locked alone or inside TUNNEL_TRANSPORT.
enum class LockRank : std::uint8_t {
  PlayState = 1,
  LiveSelection = 2,
  TunnelTransport = 3,
  TunnelConnecting = 4,
};

namespace lock_order {

#ifdef ZARN_TEST_BUILD
// Test builds record the ranks each thread holds and report a lock taken out of order.
void acquiring(LockRank rank);
void released(LockRank rank);

// Replaces the report of an out-of-order lock (by default a message and an abort); an empty
// handler restores the default.
void set_violation_handler_for_tests(std::function<void(const std::string&)> handler);

// How many ranked locks the calling thread holds now.
std::size_t held_lock_count_for_tests();
#else
inline void acquiring(LockRank) {}
inline void released(LockRank) {}
#endif

}  // namespace lock_order

// A process-wide record of the play path behind its own ranked lock: created on first use,
// never destroyed, put back to its initial value by process_state::reset_all_for_tests().
template <class T, LockRank Rank>
class RankedRecord {
 public:
  class Access {
   public:
    explicit Access(RankedRecord& owner) : value_(&owner.value_) {
      lock_order::acquiring(Rank);
      lock_ = std::unique_lock(owner.mutex_);
    }
    ~Access() {
      lock_.unlock();
      lock_order::released(Rank);
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  static RankedRecord& instance() {
    static RankedRecord* self = [] {
      auto* created = new RankedRecord();
      process_state::register_reset([created] { created->reset(); });
      return created;
    }();
    return *self;
  }

  Access lock() { return Access(*this); }

 private:
  RankedRecord() = default;

  void reset() {
    T dropped{};
    {
      Access access(*this);
      std::swap(dropped, *access);
    }
  }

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

}  // namespace zarn::tunnel
