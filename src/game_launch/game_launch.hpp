#pragma once

#include <filesystem>
#include <string_view>

#include "command/services.hpp"
#include "common/game_folder.hpp"
#include "common/result.hpp"
#include "game_folder/game_client.hpp"

namespace zarn::game_launch {

inline constexpr std::string_view EXECUTABLE_NOT_FOUND = "Game executable not found: ";
inline constexpr std::string_view LAUNCH_IN_PROGRESS =
    "Another game launch is still in progress; wait for it to finish";
inline constexpr std::chrono::milliseconds FOCUS_DELAY{500};

// The variant's executable in `game_folder` when it is a regular file; the error names the
// file, not the path.
[[nodiscard]] Result<std::filesystem::path> find_game_executable(const GameFolder& game_folder,
                                                                 game_folder::GameClientKind kind);

// Both launches of this process share the marker files, so only one runs at a time. Holding a
// claim is being the launch in progress.
class LaunchClaim {
 public:
  [[nodiscard]] static Result<LaunchClaim> take();
  LaunchClaim(LaunchClaim&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  LaunchClaim& operator=(LaunchClaim&&) = delete;
  ~LaunchClaim();

 private:
  LaunchClaim() : held_(true) {}
  bool held_;
};

// The launch: executable, INI files, play gate, launch file, start, hand-off, exit watchdog,
// focus of the main window. The caller holds the launch claim.
[[nodiscard]] Status run_game_launch(const command::Services& services,
                                     const GameFolder& game_folder,
                                     game_folder::GameClientKind kind);

}  // namespace zarn::game_launch
