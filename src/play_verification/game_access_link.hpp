#pragma once

namespace zarn::play {

// Empties the stored game-access grant that sign-in fills.
void clear_game_access_grant();

}  // namespace zarn::play
