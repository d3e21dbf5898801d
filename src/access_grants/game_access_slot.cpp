#include "access_grants/game_access_slot.hpp"

#include <utility>

#include "common/process_state.hpp"

namespace zarn::play {
namespace {

// The generation counts every store, so a value taken out can tell whether a sign-in or a
// sign-out happened while it was away.
struct GameAccessGrantState {
  GameAccessSlot slot;
  std::uint64_t generation = 0;
};
using GameAccessGrantRecord = ProcessWide<GameAccessGrantState>;

}  // namespace

GameAccessSlotKind kind_of(const GameAccessSlot& slot) {
  switch (slot.index()) {
    case 1:
      return GameAccessSlotKind::GameAccess;
    case 2:
      return GameAccessSlotKind::SshTunnel;
    case 3:
      return GameAccessSlotKind::Refused;
    default:
      return GameAccessSlotKind::Empty;
  }
}

void store_game_access_slot(GameAccessSlot value) {
  {
    auto state = GameAccessGrantRecord::instance().lock();
    std::swap(state->slot, value);
    ++state->generation;
  }
  // `value` now holds what the slot held; it is wiped here, outside the lock.
}

GameAccessSlot take_game_access_slot() { return take_counted_game_access_slot().value; }

TakenGameAccessSlot take_counted_game_access_slot() {
  TakenGameAccessSlot taken;
  {
    auto state = GameAccessGrantRecord::instance().lock();
    std::swap(state->slot, taken.value);
    taken.generation = state->generation;
  }
  return taken;
}

bool restore_game_access_slot(GameAccessSlot value, std::uint64_t generation) {
  {
    auto state = GameAccessGrantRecord::instance().lock();
    if (state->generation != generation) return false;
    std::swap(state->slot, value);
  }
  return true;
}

GameAccessSlotKind game_access_slot_kind() {
  auto state = GameAccessGrantRecord::instance().lock();
  return kind_of(state->slot);
}

void clear_game_access_grant() { store_game_access_slot(std::monostate{}); }

bool holds_game_access_grant() { return game_access_slot_kind() == GameAccessSlotKind::GameAccess; }

}  // namespace zarn::play
