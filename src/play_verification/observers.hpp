#pragma once

#ifdef ZARN_TEST_BUILD

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/clock.hpp"

// Observation points that let tests make interleavings exact. Test builds only.
namespace zarn::play::testing {

struct LiveSelectionSnapshot {
  std::uint32_t server_selection = 0;
  std::filesystem::path installation;
  std::uint64_t sequence = 0;
  Clock::Instant deadline;
  std::optional<std::uint64_t> transport_sequence;
  bool needs_transport = false;
};

std::optional<LiveSelectionSnapshot> peek_live_selection();

enum class ExpiryEvent {
  Waiting,     // the expiry task chose its clock and is about to sleep on it
  Cleared,     // clear_live_selection_if emptied the slot
  FoundOther,  // clear_live_selection_if found another selection or none
};

void set_expiry_observer(std::function<void(std::uint64_t sequence, ExpiryEvent event)> observer);

enum class PreparationPoint {
  WaitingForLock,      // the preparation queued for the preparation lock
  SessionNumberTaken,  // it holds the lock and has its session number
  SessionChecked,      // its session was still current at the first check
};

// Called by every preparation at each point, on the preparation's thread, with no lock held
// but the preparation lock.
void set_preparation_hook(std::function<void(PreparationPoint, std::uint64_t session)> hook);

}  // namespace zarn::play::testing

#endif
