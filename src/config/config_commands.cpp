#include "config/config_commands.hpp"

#include <filesystem>
#include <system_error>

#include "config/config_file.hpp"
#include "config/config_rewrite.hpp"
#include "config/game_config.hpp"
#include "config/game_options.hpp"

namespace zarn::config {
namespace {

std::filesystem::path config_path_of(const command::CommandContext& ctx) {
  return config_ini_path(std::filesystem::path(ctx.args.text("gamePath")));
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

Result<Json> load_config_command(const command::CommandContext& ctx) {
  auto config = load_game_config(config_path_of(ctx));
  if (!config) return fail(config.error());
  return game_config_to_json(*config);
}

Result<Json> save_config_command(const command::CommandContext& ctx) {
  const auto path = config_path_of(ctx);
  const auto& config = ctx.args.record<GameConfig>("config");
  ZARN_TRY_VOID(save_game_config(path, config));
  return Json(nullptr);
}

Result<Json> get_game_options_command(const command::CommandContext& ctx) {
  const auto path = config_path_of(ctx);
  GameOptions options = fallback_game_options();
  if (path_exists(path)) {
    if (auto config = load_game_config(path)) options = game_options_of(*config);
  }
  return game_options_to_json(options);
}

Result<Json> set_game_options_command(const command::CommandContext& ctx) {
  const auto path = config_path_of(ctx);
  const auto& options = ctx.args.record<GameOptions>("options");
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

Result<std::any> decode_game_config_arg(const Json& value) {
  auto config = game_config_from_json(value);
  if (!config) return fail(config.error());
  return std::any(std::move(*config));
}

Result<std::any> decode_game_options_arg(const Json& value) {
  auto options = game_options_from_json(value);
  if (!options) return fail(options.error());
  return std::any(*options);
}

}  // namespace zarn::config
