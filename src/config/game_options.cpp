#include "config/game_options.hpp"

namespace zarn::config {

GameOptions fallback_game_options() { return GameOptions{}; }

GameOptions game_options_of(const GameConfig& config) {
  return {config.chat_mode, config.enable_quick_slots, config.enable_viewports, config.width,
          config.height};
}

void apply_game_options(GameConfig& config, const GameOptions& options) {
  config.width = options.width;
  config.height = options.height;
  config.chat_mode = options.chat_mode;
  config.enable_quick_slots = options.enable_quick_slots;
  config.enable_viewports = options.enable_viewports;
}

Json game_options_to_json(const GameOptions& options) { return json::write_record(options); }

Result<GameOptions> game_options_from_json(const Json& value) {
  return json::read_record<GameOptions>(value);
}

}  // namespace zarn::config
