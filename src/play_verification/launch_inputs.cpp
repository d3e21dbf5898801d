#include "play_verification/launch_inputs.hpp"

#include "game_folder/game_client.hpp"
#include "server_catalog/server_selection.hpp"

namespace zarn::play {

std::filesystem::path game_executable_for(const GameFolder& game_folder) {
  auto kind = game_folder::resolve_game_client_kind(game_folder.text());
  return game_folder / game_folder::executable_name(kind);
}

std::uint32_t server_selection_of(const GameFolder& game_folder) {
  return server_catalog::read_server_selection(game_folder.text());
}

}  // namespace zarn::play
