#include "config/game_config.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace zarn::config {
namespace {

constexpr std::array<std::string_view, 6> SECTIONS = {"general", "optional", "discord",
                                                      "widget",  "chat",     "debug"};

// Shortest round-trip digits of a finite float and the decimal exponent of the first one.
struct ShortestDigits {
  bool negative;
  std::string digits;
  int exponent;
};

ShortestDigits shortest_digits(float value) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  ShortestDigits out{text.starts_with('-'), {}, 0};
  if (out.negative) text.remove_prefix(1);
  auto e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exp = text.substr(e + 1);
  if (exp.starts_with('+')) exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), out.exponent);
  return out;
}

void read_option(GameConfig& config, const GameConfigField& field, const IniEntries& entries) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(config.*member)>;
        if constexpr (std::is_same_v<T, bool>) {
          config.*member = ini_bool(entries, field.section, field.ini_key, config.*member);
        } else {
          auto text = ini_lookup(entries, field.section, field.ini_key);
          if (!text) return;
          if constexpr (std::is_same_v<T, std::string>) {
            config.*member = std::move(*text);
          } else if constexpr (std::is_same_v<T, float>) {
            if (auto v = read_ini_f32(*text)) config.*member = *v;
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            if (auto v = read_ini_i32(*text)) config.*member = *v;
          } else {
            if (auto v = read_ini_u32(*text)) config.*member = *v;
          }
        }
      },
      field.member);
}

const GameConfigField& field(std::string_view json_key) {
  for (const auto& f : GAME_CONFIG_FIELDS) {
    if (f.json_key == json_key) return f;
  }
  throw std::logic_error("unknown option");
}

}  // namespace

std::span<const GameConfigField> game_config_fields() { return GAME_CONFIG_FIELDS; }
std::span<const std::string_view> known_sections() { return SECTIONS; }

GameConfig default_game_config() { return GameConfig{}; }

GameConfig game_config_from_entries(const IniEntries& entries) {
  GameConfig config = default_game_config();
  for (const auto& f : GAME_CONFIG_FIELDS) read_option(config, f, entries);
  return config;
}

Result<GameConfig> load_game_config(const std::filesystem::path& path) {
  auto entries = parse_ini_file(path);
  if (!entries) return fail(entries.error());
  if (!*entries) return default_game_config();
  return game_config_from_entries(**entries);
}

std::string format_ini_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  auto [negative, digits, exponent] = shortest_digits(value);
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string option_text(const GameConfig& config, const GameConfigField& field) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& value = config.*member;
        using T = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>) {
          return value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else if constexpr (std::is_same_v<T, float>) {
          return format_ini_f32(value);
        } else {
          return std::to_string(value);
        }
      },
      field.member);
}

std::string render_default_config_ini(const GameConfig& config) {
  std::string out;
  auto line = [&](std::string_view text) {
    out += text;
    out += '\n';
  };
  auto key = [&](std::string_view json_key) {
    const auto& f = field(json_key);
    out += f.ini_key;
    out += '=';
    out += option_text(config, f);
    out += '\n';
  };
  line("[general]");
  line(
      ";what resolutions should the game use? (reccomended values: 1280x720, 1366x768; other "
      "values: 1600x900, 1920x1080, 1024x768)");
  key("width");
  key("height");
  line("");
  line("[optional]");
  line(";enables additional QuickSlots (true/false, default true)");
  line(";Setting this to true will enable the extended keyboard with extra quickslots");
  key("enable_quick_slots");
  line("");
  line("[discord]");
  line(";Enable Discord Rich Presence integration (true/false, default false)");
  line(";Set to false if the game crashes on startup");
  key("enable_discord");
  line("");
  line("[widget]");
  line(";Widget visibility on startup (true/false, default true)");
  key("widget_visible");
  line("");
  line(";Key to toggle widget visibility (default F9)");
  line(";Available keys - just change the value to one of these key names:");
  line(";F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12");
  line(";INSERT, DELETE, HOME, END, PAGEUP, PAGEDOWN");
  line(";NUMPAD0, NUMPAD1, NUMPAD2, NUMPAD3, NUMPAD4, NUMPAD5");
  line(";TAB, CAPSLOCK, LSHIFT, RSHIFT, LCTRL, RCTRL");
  key("widget_toggle_key");
  line("");
  line(";Widget transparency (0.0 to 1.0, default 0.75)");
  key("widget_alpha");
  line("");
  line(";Show HP bar (true/false, default true)");
  key("show_hp");
  line("");
  line(";Show MP bar (true/false, default true)");
  key("show_mp");
  line("");
  line(";Show EXP bar (true/false, default true)");
  key("show_exp");
  line("");
  line(";Show EXP tracker (true/false, default true)");
  key("show_exp_tracker");
  line("");
  line(";Auto-start damage tracking (true/false, default false)");
  key("auto_start_damage_tracking");
  line("");
  line(";Enable ImGui viewports (true/false, default false)");
  line(";Allows dragging ImGui windows outside the game window");
  line(";Set to false if fullscreen mode freezes the game");
  key("enable_viewports");
  line("");
  line(";Window positions (set to -1 to use default)");
  key("main_window_x");
  key("main_window_y");
  key("damage_popout_x");
  key("damage_popout_y");
  key("exp_popout_x");
  key("exp_popout_y");
  line("");
  line("[chat]");
  line(";Chat Mode Selection");
  line(";Choose which chat system to use:");
  line(";1 = ImGui Chat (custom overlay chat window with tabs, colors, and settings)");
  line(";0 = Native Chat (original Glimmerfall in-game chat)");
  line(";Default: 0 (Native / Classic Chat)");
  key("chat_mode");
  line("");
  line("[debug]");
  line(";The game sleeps this long before it loads its additional DLLs.");
  line(
      ";adjust this number if the game is failing to launch (reccommended value range 30 to 160, "
      "default value 0)");
  key("sleep_time");
  return out;
}

Json game_config_to_json(const GameConfig& config) { return json::write_record(config); }

Result<GameConfig> game_config_from_json(const Json& value) {
  return json::read_record<GameConfig>(value);
}

}  // namespace zarn::config
