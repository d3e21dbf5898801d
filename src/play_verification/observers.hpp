#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/clock.hpp"

// What play preparation and the live selection's expiry let an observer see. Each observer is
// one per process and absent unless someone sets it; tests use them to make interleavings exact.
namespace zarn::play {

struct LiveSelectionSnapshot {
  std::uint32_t server_selection = 0;
  std::filesystem::path installation;
  std::uint64_t sequence = 0;
  Clock::Instant deadline;
  std::optional<std::uint64_t> transport_sequence;
  bool needs_transport = false;
};

// The live selection as it stands, without taking it.
std::optional<LiveSelectionSnapshot> peek_live_selection();

enum class ExpiryEvent {
  Waiting,     // the expiry task chose its clock and is about to sleep on it
  Cleared,     // clear_live_selection_if emptied the slot
  FoundOther,  // clear_live_selection_if found another selection or none
};

using ExpiryObserver = std::function<void(std::uint64_t sequence, ExpiryEvent event)>;
// Replaces the observer; an empty one watches nothing. Returns once no call of the old one is
// still running (unless called from within an observer).
void set_expiry_observer(ExpiryObserver observer);

enum class PreparationPoint {
  WaitingForLock,      // the preparation queued for the preparation lock
  SessionNumberTaken,  // it holds the lock and has its session number
  SessionChecked,      // its session was still current at the first check
};

// Called by every preparation at each point, on the preparation's thread, with no lock held
// but the preparation lock.
using PreparationObserver = std::function<void(PreparationPoint point, std::uint64_t session)>;
// Replaces the observer; an empty one watches nothing. Returns once no call of the old one is
// still running (unless called from within an observer).
void set_preparation_observer(PreparationObserver observer);

}  // namespace zarn::play
