#include "play_verification/game_access_slot.hpp"

#include <utility>

#include "common/process_state.hpp"

namespace zarn::play {
namespace {

using GameAccessGrantRecord = ProcessWide<GameAccessSlot>;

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
    auto slot = GameAccessGrantRecord::instance().lock();
    std::swap(*slot, value);
  }
  // `value` now holds what the slot held; it is wiped here, outside the lock.
}

GameAccessSlot take_game_access_slot() {
  GameAccessSlot taken;
  {
    auto slot = GameAccessGrantRecord::instance().lock();
    std::swap(*slot, taken);
  }
  return taken;
}

GameAccessSlotKind game_access_slot_kind() {
  auto slot = GameAccessGrantRecord::instance().lock();
  return kind_of(*slot);
}

void clear_game_access_grant() { store_game_access_slot(std::monostate{}); }

bool holds_game_access_grant() { return game_access_slot_kind() == GameAccessSlotKind::GameAccess; }

}  // namespace zarn::play
