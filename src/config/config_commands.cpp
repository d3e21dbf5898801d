#include "config/config_commands.hpp"

#include <filesystem>
#include <system_error>

#include "config/config_file.hpp"
#include "config/config_rewrite.hpp"
#include "config/game_config.hpp"
#include "config/game_options.hpp"

namespace zarn::config {
namespace {

std::filesystem::path config_path_of(const GameFolder& game_folder) {
  return config_ini_path(game_folder);
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

Result<Json> load_config_command(const command::CommandContext&, const command::GamePathArgs& args) {
  auto config = load_game_config(config_path_of(args.game_path));
  if (!config) return fail(config.error());
  return game_config_to_json(*config);
}

Result<Json> save_config_command(const command::CommandContext&, const SaveConfigArgs& args) {
  ZARN_TRY_VOID(save_game_config(config_path_of(args.game_path), args.config));
  return Json(nullptr);
}

Result<Json> get_game_options_command(const command::CommandContext&, const command::GamePathArgs& args) {
  const auto path = config_path_of(args.game_path);
  GameOptions options = fallback_game_options();
  if (path_exists(path)) {
    if (auto config = load_game_config(path)) options = game_options_of(*config);
  }
  return game_options_to_json(options);
}

Result<Json> set_game_options_command(const command::CommandContext&, const SetGameOptionsArgs& args) {
  const auto path = config_path_of(args.game_path);
  const auto& options = args.options;
  // The other sixteen options are written back as read, so the read belongs inside the lock.
  auto held = lock_config_ini();
  GameConfig config = default_game_config();
  if (path_exists(path)) {
    auto loaded = load_game_config(path);
    if (!loaded) return fail(loaded.error());
    config = std::move(*loaded);
  }
  apply_game_options(config, options);
  ZARN_TRY_VOID(save_game_config(held, path, config));
  return Json(nullptr);
}

}  // namespace zarn::config
