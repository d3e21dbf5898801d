#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/game_folder.hpp"
#include "common/json.hpp"
#include "common/json_record.hpp"

namespace zarn::game_folder {

enum class GameClientKind { New, Classic };

}  // namespace zarn::game_folder

template <>
struct zarn::json::EnumText<zarn::game_folder::GameClientKind> {
  using K = game_folder::GameClientKind;
  static constexpr std::string_view NAME = "GameClientKind";
  static constexpr std::array<std::pair<K, std::string_view>, 2> TEXTS = {
      {{K::New, "new"}, {K::Classic, "classic"}}};
};

namespace zarn::game_folder {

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

inline constexpr std::string_view NEW_CLIENT_EXECUTABLE = "ZarnClient.exe";
inline constexpr std::string_view CLASSIC_CLIENT_EXECUTABLE = "Zarn.exe";

struct GameClientView {
  GameClientKind selected = GameClientKind::New;
  // Both names are sent so the page never keeps its own copy of them.
  std::string_view new_executable = NEW_CLIENT_EXECUTABLE;
  std::string_view classic_executable = CLASSIC_CLIENT_EXECUTABLE;
  bool new_installed = false;
  bool classic_installed = false;

  static constexpr std::string_view RECORD = "GameClientView";
  static constexpr auto fields() {
    using R = GameClientView;
    return std::tuple{json::field("selected", &R::selected),
                      json::field("new_executable", &R::new_executable),
                      json::field("classic_executable", &R::classic_executable),
                      json::field("new_installed", &R::new_installed),
                      json::field("classic_installed", &R::classic_installed)};
  }
};

// The installed flags are false when `game_folder` is empty.
GameClientView build_game_client_view(GameClientKind selected, const GameFolder& game_folder);
Json game_client_view_json(const GameClientView& view);

}  // namespace zarn::game_folder
