#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/game_folder.hpp"
#include "common/json.hpp"

namespace zarn::game_folder {

enum class GameClientKind { New, Classic };

// Both executables, in the order in which they are looked for.
inline constexpr std::array<GameClientKind, 2> GAME_CLIENT_KINDS = {GameClientKind::New,
                                                                    GameClientKind::Classic};

std::string_view executable_name(GameClientKind kind);  // "ZarnClient.exe" / "Zarn.exe"
std::string_view client_name(GameClientKind kind);      // "new" / "classic"

// "new" or "classic", ignoring surrounding white space and ASCII letter case.
std::optional<GameClientKind> parse_game_client_kind(std::string_view text);

// The variant to use in `game_folder`: the stored choice when it names one, else what is
// installed there (the new client when both or neither are). An empty folder means none is
// known yet, so only the stored choice counts. Never fails.
GameClientKind resolve_game_client_kind(const GameFolder& game_folder);

// Whether ZarnClient.exe or Zarn.exe is a regular file (links followed) in `folder`; an
// empty path names no folder. Never fails.
bool any_client_exe_exists(const std::filesystem::path& folder);

// The stored game folder, whether or not it still exists; none when nothing is stored or
// the settings cannot be read.
std::optional<std::filesystem::path> launcher_game_directory();

struct GameClientView {
  GameClientKind selected = GameClientKind::New;
  bool new_installed = false;
  bool classic_installed = false;
};

// The installed flags are false when `game_folder` is empty.
GameClientView build_game_client_view(GameClientKind selected, const GameFolder& game_folder);
Json game_client_view_json(const GameClientView& view);

}  // namespace zarn::game_folder
