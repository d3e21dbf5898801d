#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace zarn::platform {

// One game start. On Windows the system's PowerShell runs `script` hidden, without a console,
// and the script starts the game elevated; elsewhere the executable is started directly. Either
// way the outcome reaches the launcher through one of the two marker files: the game's process
// id and a line feed in `pid_marker`, or the failure's message in `error_marker`.
struct GameStartRequest {
  std::string script;
  std::filesystem::path executable;
  std::filesystem::path game_folder;
  std::filesystem::path pid_marker;
  std::filesystem::path error_marker;
};

// Starts without waiting for the game. The game and the script get the launcher's environment
// without ZARN_TRANSPORT_MODE and ZARN_PROTECTED_ENDPOINT. The error is the system's cause
// when nothing could be started at all.
[[nodiscard]] Status start_game_launch(const GameStartRequest& request);

}  // namespace zarn::platform
