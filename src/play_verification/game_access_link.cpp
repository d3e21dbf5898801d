#include "play_verification/game_access_link.hpp"

namespace zarn::play {

// The game-access grant store comes with the sign-in work; until it is part of the build there
// is no grant to clear. This is the one place to connect it.
void clear_game_access_grant() {}

}  // namespace zarn::play
