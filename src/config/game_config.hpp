#pragma once

// The game's 21 options kept in config.ini, their defaults, how they read from the file, how
// they are written as text, their JSON form, and the commented default text of the file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"
#include "config/ini_text.hpp"

namespace zarn::config {

struct GameConfig {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::uint32_t chat_mode = 0;
  bool enable_quick_slots = true;
  bool enable_discord = true;
  bool widget_visible = true;
  std::string widget_toggle_key = "F9";
  float widget_alpha = 0.75f;
  bool show_hp = true;
  bool show_mp = true;
  bool show_exp = true;
  bool show_exp_tracker = true;
  bool auto_start_damage_tracking = false;
  bool enable_viewports = false;
  std::int32_t main_window_x = -1;
  std::int32_t main_window_y = -1;
  std::int32_t damage_popout_x = -1;
  std::int32_t damage_popout_y = -1;
  std::int32_t exp_popout_x = -1;
  std::int32_t exp_popout_y = -1;
  std::uint32_t sleep_time = 0;

  bool operator==(const GameConfig&) const = default;

  // An object with all 21 keys (others ignored) or an array of the 21 values in order.
  static constexpr std::string_view RECORD = "GameConfig";
  static constexpr json::Rules RULES = {.arrays = json::Arrays::AllValues};
  static constexpr auto fields();
};

// One option: its JSON key, where it stands in config.ini, and the member that holds it.
struct GameConfigField {
  std::string_view json_key;
  std::string_view section;
  std::string_view ini_key;
  std::variant<std::uint32_t GameConfig::*, std::int32_t GameConfig::*, bool GameConfig::*,
               float GameConfig::*, std::string GameConfig::*>
      member;
};

// The 21 options in declaration order (the order of the JSON keys).
inline constexpr std::array<GameConfigField, 21> GAME_CONFIG_FIELDS = {{
    {"width", "general", "width", &GameConfig::width},
    {"height", "general", "height", &GameConfig::height},
    {"chat_mode", "chat", "ChatMode", &GameConfig::chat_mode},
    {"enable_quick_slots", "optional", "enableQuickSlots", &GameConfig::enable_quick_slots},
    {"enable_discord", "discord", "enableDiscord", &GameConfig::enable_discord},
    {"widget_visible", "widget", "widgetVisible", &GameConfig::widget_visible},
    {"widget_toggle_key", "widget", "widgetToggleKey", &GameConfig::widget_toggle_key},
    {"widget_alpha", "widget", "widgetAlpha", &GameConfig::widget_alpha},
    {"show_hp", "widget", "showHP", &GameConfig::show_hp},
    {"show_mp", "widget", "showMP", &GameConfig::show_mp},
    {"show_exp", "widget", "showEXP", &GameConfig::show_exp},
    {"show_exp_tracker", "widget", "showExpTracker", &GameConfig::show_exp_tracker},
    {"auto_start_damage_tracking", "widget", "autoStartDamageTracking",
     &GameConfig::auto_start_damage_tracking},
    {"enable_viewports", "widget", "enableViewports", &GameConfig::enable_viewports},
    {"main_window_x", "widget", "mainWindowX", &GameConfig::main_window_x},
    {"main_window_y", "widget", "mainWindowY", &GameConfig::main_window_y},
    {"damage_popout_x", "widget", "damagePopoutX", &GameConfig::damage_popout_x},
    {"damage_popout_y", "widget", "damagePopoutY", &GameConfig::damage_popout_y},
    {"exp_popout_x", "widget", "expPopoutX", &GameConfig::exp_popout_x},
    {"exp_popout_y", "widget", "expPopoutY", &GameConfig::exp_popout_y},
    {"sleep_time", "debug", "sleepTime", &GameConfig::sleep_time},
}};

// The JSON record's fields are the JSON side of the same table.
constexpr auto GameConfig::fields() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    constexpr const auto& table = GAME_CONFIG_FIELDS;
    return std::tuple{
        json::field(table[I].json_key, std::get<table[I].member.index()>(table[I].member))...};
  }(std::make_index_sequence<GAME_CONFIG_FIELDS.size()>{});
}

std::span<const GameConfigField> game_config_fields();

// The sections the launcher owns, in the order the default text and the rewrite use.
std::span<const std::string_view> known_sections();

GameConfig default_game_config();

// Absent keys keep the default; a value that does not read gives the default too (false for
// booleans). No value is clamped.
GameConfig game_config_from_entries(const IniEntries& entries);

// The defaults when the file does not exist; read errors as parse_ini_file gives them.
[[nodiscard]] Result<GameConfig> load_game_config(const std::filesystem::path& path);

// The text an option is written as: decimal integers, "true"/"false", the shortest float text
// without exponent ("0.75", "1", "NaN", "inf"), texts as they stand.
std::string option_text(const GameConfig& config, const GameConfigField& field);
std::string format_ini_f32(float value);

// The commented default text of config.ini filled with `config`: UTF-8, line feeds, 70 lines
// while widget_toggle_key holds no line break.
std::string render_default_config_ini(const GameConfig& config);

Json game_config_to_json(const GameConfig& config);
[[nodiscard]] Result<GameConfig> game_config_from_json(const Json& value);

}  // namespace zarn::config
