#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "command/command.hpp"

namespace zarn::game_folder {

inline constexpr std::string_view PICKER_TITLE = "Select Zarn Game Directory";

// The stored game folder when something exists there; else `launcher_folder` when it holds a
// client executable (which is then stored); else none.
std::optional<std::string> find_game_path(
    const std::optional<std::filesystem::path>& launcher_folder);

// Creates `directory`/Zarn when missing, stores it as the game folder and gives its path.
[[nodiscard]] Result<std::string> set_game_directory(std::string_view directory);

struct SetGameDirectoryArgs {
  std::string directory;
  static constexpr auto fields() { return std::tuple{command::field("directory", &SetGameDirectoryArgs::directory)}; }
};

struct GetGameClientArgs {
  std::optional<GameFolder> game_path;
  static constexpr auto fields() { return std::tuple{command::field("gamePath", &GetGameClientArgs::game_path)}; }
};

struct SetGameClientArgs {
  std::string client;
  std::optional<GameFolder> game_path;
  static constexpr auto fields() {
    return std::tuple{command::field("client", &SetGameClientArgs::client),
                      command::field("gamePath", &SetGameClientArgs::game_path)};
  }
};

Result<Json> get_game_path_command(const command::CommandContext& ctx);
Result<Json> browse_for_directory_command(const command::CommandContext& ctx);
Result<Json> set_game_directory_command(const command::CommandContext& ctx, const SetGameDirectoryArgs& args);
Result<Json> get_game_client_command(const command::CommandContext& ctx, const GetGameClientArgs& args);
Result<Json> set_game_client_command(const command::CommandContext& ctx, const SetGameClientArgs& args);

}  // namespace zarn::game_folder
