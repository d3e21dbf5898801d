#include "play_verification/launch_inputs.hpp"

#include <system_error>

namespace zarn::play {
namespace {

constexpr std::string_view NEW_CLIENT_EXECUTABLE = "ZarnClient.exe";
constexpr std::string_view CLASSIC_CLIENT_EXECUTABLE = "Zarn.exe";

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Stands in for the client-variant choice of the game settings until that is part of the
// build: the new client unless only the classic one is installed.
std::filesystem::path game_executable_for(std::string_view game_folder) {
  std::filesystem::path folder(game_folder);
  std::filesystem::path new_client = folder / NEW_CLIENT_EXECUTABLE;
  std::filesystem::path classic_client = folder / CLASSIC_CLIENT_EXECUTABLE;
  if (!is_file(new_client) && is_file(classic_client)) return classic_client;
  return new_client;
}

// Stands in for the config.ini reader of the game settings until that is part of the build.
std::uint32_t server_selection_of(std::string_view) { return 0; }

}  // namespace zarn::play
