#pragma once

// The five quick options of the main window, a view onto five fields of GameConfig.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"
#include "config/game_config.hpp"

namespace zarn::config {

struct GameOptions {
  std::uint32_t chat_mode = 1;
  bool enable_quick_slots = true;
  bool enable_viewports = false;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;

  bool operator==(const GameOptions&) const = default;

  // An object with all five keys (others ignored) or an array of the five values in order.
  static constexpr std::string_view RECORD = "GameOptions";
  static constexpr json::Rules RULES = {.arrays = json::Arrays::AllValues};
  static constexpr auto fields() {
    using R = GameOptions;
    return std::tuple{json::field("chat_mode", &R::chat_mode),
                      json::field("enable_quick_slots", &R::enable_quick_slots),
                      json::field("enable_viewports", &R::enable_viewports),
                      json::field("width", &R::width), json::field("height", &R::height)};
  }
};

// What get_game_options answers when config.ini is missing or unreadable: the overlay chat.
GameOptions fallback_game_options();

GameOptions game_options_of(const GameConfig& config);
void apply_game_options(GameConfig& config, const GameOptions& options);

Json game_options_to_json(const GameOptions& options);
[[nodiscard]] Result<GameOptions> game_options_from_json(const Json& value);

}  // namespace zarn::config
