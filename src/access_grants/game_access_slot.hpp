#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "access_grants/game_access.hpp"
#include "access_grants/ssh_credentials.hpp"

namespace zarn::play {

// The web service refused game access; later play attempts report this message.
struct RefusedGameAccess {
  std::string message;
};

// The value kept in GAME_ACCESS_GRANT: nothing (Empty), a game-access grant, SSH tunnel
// credentials, or a refusal. Dropping a value wipes the credentials it holds.
using GameAccessSlot =
    std::variant<std::monostate, GameAccessGrant, ssh_tunnel::SshTunnelGrant, RefusedGameAccess>;

enum class GameAccessSlotKind { Empty, GameAccess, SshTunnel, Refused };

GameAccessSlotKind kind_of(const GameAccessSlot& slot);

// GAME_ACCESS_GRANT, locked alone and only to move a value in or out or to test its kind.
// Each operation replaces, takes or reads the whole value under the lock; a replaced value is
// dropped after the lock is let go.
void store_game_access_slot(GameAccessSlot value);
GameAccessSlot take_game_access_slot();

// A value taken out with the slot's generation at that moment; every store moves it on.
struct TakenGameAccessSlot {
  GameAccessSlot value;
  std::uint64_t generation = 0;
};
TakenGameAccessSlot take_counted_game_access_slot();
// Puts a taken value back, replacing what the slot holds, only when nothing was stored since
// it was taken (no sign-in or sign-out meanwhile); otherwise the value is dropped. True when
// it went back.
bool restore_game_access_slot(GameAccessSlot value, std::uint64_t generation);
GameAccessSlotKind game_access_slot_kind();

// The slot becomes Empty.
void clear_game_access_grant();
// True exactly when the slot holds a game-access grant.
bool holds_game_access_grant();

}  // namespace zarn::play
