#pragma once

#include <cstdint>
#include <filesystem>

#include "common/game_folder.hpp"

namespace zarn::play {

// What play preparation needs to know of a game folder. Both answers come from the game
// settings of the folder; they never fail.

// The executable of the folder's client variant, directly in the folder.
std::filesystem::path game_executable_for(const GameFolder& game_folder);

// The server chosen in the folder's config.ini, below 256.
std::uint32_t server_selection_of(const GameFolder& game_folder);

}  // namespace zarn::play
