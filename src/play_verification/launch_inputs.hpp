#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zarn::play {

// What play preparation needs to know of a game folder. Both answers come from the game
// settings of the folder; they never fail.

// The executable of the folder's client variant, directly in the folder.
std::filesystem::path game_executable_for(std::string_view game_folder);

// The server chosen in the folder's config.ini, below 256.
std::uint32_t server_selection_of(std::string_view game_folder);

}  // namespace zarn::play
