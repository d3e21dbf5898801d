#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/json_record.hpp"
#include "common/result.hpp"

namespace zarn::game_folder {

// The launcher's own settings, kept in launcher_config.json of the roaming data folder.
struct LauncherConfig {
  std::optional<std::string> game_directory;
  // Kept as read; only parse_game_client_kind gives it a meaning.
  std::optional<std::string> game_client;

  bool operator==(const LauncherConfig&) const = default;

  // Read from an object or an array of both values; written with `game_client` only when set.
  static constexpr std::string_view RECORD = "LauncherConfig";
  static constexpr json::Rules RULES = {.arrays = json::Arrays::AllValues};
  static constexpr auto fields() {
    using R = LauncherConfig;
    return std::tuple{json::field("game_directory", &R::game_directory),
                      json::field("game_client", &R::game_client, json::omit_none)};
  }
};

inline constexpr std::string_view LAUNCHER_CONFIG_FILE = "launcher_config.json";

[[nodiscard]] Result<LauncherConfig> parse_launcher_config(std::string_view text);
[[nodiscard]] Result<std::string> serialize_launcher_config(const LauncherConfig& config);

// Neither the folder nor the file is created here.
[[nodiscard]] Result<std::filesystem::path> launcher_config_path();

// A missing file gives the default settings.
[[nodiscard]] Result<LauncherConfig> load_launcher_config();

// Replaces the whole file in one step, so a reader or a crash never sees it half-written.
[[nodiscard]] Status save_launcher_config(const LauncherConfig& config);

// Loads (the default settings when loading fails), applies `change` and saves, with every
// other change of this process waiting, so concurrent changes never undo each other.
[[nodiscard]] Status update_launcher_config(const std::function<void(LauncherConfig&)>& change);

[[nodiscard]] Status set_launcher_game_directory(std::string directory);

}  // namespace zarn::game_folder
