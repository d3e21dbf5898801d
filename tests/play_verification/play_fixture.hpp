#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/clock.hpp"
#include "common/process_state.hpp"
#include "play_verification/observers.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::test {

// A game folder with the new client, a fresh user, a manual clock, and every play record fresh.
class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_state::reset_all_for_tests();
    use_clock_at(std::chrono::seconds(0));
    folder.write("ZarnClient.exe", "MZ");
  }

  void TearDown() override {
    play::set_expiry_observer(nullptr);
    play::set_preparation_observer(nullptr);
    // Wakes the expiry tasks the test left asleep; their selection numbers are never reused.
    for (auto& c : clocks) c->advance(std::chrono::hours(1));
    set_clock_for_tests(nullptr);
    process_state::reset_all_for_tests();
  }

  // Makes a new manual clock the process clock, `ahead` past the first one. Tasks already
  // asleep stay on the clock they started on, so a reader can see a deadline pass while the
  // expiry task has not run yet.
  ManualClock& use_clock_at(Clock::Duration ahead) {
    auto next = std::make_shared<ManualClock>();
    next->advance(ahead);
    clocks.push_back(next);
    set_clock_for_tests(next);
    return *next;
  }
  ManualClock& manual_clock() { return *clocks.front(); }

  std::filesystem::path executable() const { return folder / "ZarnClient.exe"; }
  std::filesystem::path canonical_executable() const {
    return std::filesystem::canonical(executable());
  }

  UserDataFolders user_folders;  // the launcher settings of a fresh user
  TempDir folder;
  std::vector<std::shared_ptr<ManualClock>> clocks;
};

// Collects what the expiry tasks report and lets a test wait for one selection's reports.
class ExpiryWatch {
 public:
  using Event = play::ExpiryEvent;

  ExpiryWatch() {
    play::set_expiry_observer([this](std::uint64_t sequence, Event event) {
      std::lock_guard lock(mutex_);
      events_.emplace(sequence, event);
      changed_.notify_all();
    });
  }
  ~ExpiryWatch() { play::set_expiry_observer(nullptr); }

  // Waits (bounded) until the task of `sequence` sleeps on its clock.
  bool wait_asleep(std::uint64_t sequence) {
    return wait_until(sequence, [](Event e) { return e == Event::Waiting; });
  }

  // How the expiry of `sequence` ended once it ran: Cleared or FoundOther.
  std::optional<Event> wait_outcome(std::uint64_t sequence) {
    std::optional<Event> outcome;
    wait_until(sequence, [&](Event e) {
      if (e == Event::Waiting) return false;
      outcome = e;
      return true;
    });
    return outcome;
  }

 private:
  template <class Match>
  bool wait_until(std::uint64_t sequence, Match match) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      auto [from, to] = events_.equal_range(sequence);
      for (auto it = from; it != to; ++it) {
        if (match(it->second)) return true;
      }
      return false;
    });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::uint64_t, Event> events_;
};

}  // namespace zarn::test
