#include "play_verification/launch_inputs.hpp"

#include "game_folder/game_client.hpp"

namespace zarn::play {

std::filesystem::path game_executable_for(std::string_view game_folder) {
  auto kind = game_folder::resolve_game_client_kind(game_folder);
  return std::filesystem::path(game_folder) / game_folder::executable_name(kind);
}

// Stands in for the config.ini reader of the server selection until that is part of the
// build.
std::uint32_t server_selection_of(std::string_view) { return 0; }

}  // namespace zarn::play
