#include "config/game_options.hpp"

#include <fmt/format.h>

namespace zarn::config {
namespace {

template <class T>
Status assign(T& target, Result<T> value) {
  if (!value) return fail(value.error());
  target = std::move(*value);
  return {};
}

}  // namespace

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

Json game_options_to_json(const GameOptions& options) {
  Json out = Json::object();
  out["chat_mode"] = options.chat_mode;
  out["enable_quick_slots"] = options.enable_quick_slots;
  out["enable_viewports"] = options.enable_viewports;
  out["width"] = options.width;
  out["height"] = options.height;
  return out;
}

Result<GameOptions> game_options_from_json(const Json& value) {
  GameOptions options;
  if (value.is_array()) {
    if (value.size() != 5)
      return fail(fmt::format("invalid length {}, expected struct GameOptions with 5 elements",
                              value.size()));
    ZARN_TRY_VOID(assign(options.chat_mode, json::as_u32(value[0])));
    ZARN_TRY_VOID(assign(options.enable_quick_slots, json::as_bool(value[1])));
    ZARN_TRY_VOID(assign(options.enable_viewports, json::as_bool(value[2])));
    ZARN_TRY_VOID(assign(options.width, json::as_u32(value[3])));
    ZARN_TRY_VOID(assign(options.height, json::as_u32(value[4])));
    return options;
  }
  auto reader = json::ObjectReader::open(value, "GameOptions");
  if (!reader) return fail(reader.error());
  ZARN_TRY_VOID(assign(options.chat_mode, reader->required("chat_mode", json::as_u32)));
  ZARN_TRY_VOID(
      assign(options.enable_quick_slots, reader->required("enable_quick_slots", json::as_bool)));
  ZARN_TRY_VOID(
      assign(options.enable_viewports, reader->required("enable_viewports", json::as_bool)));
  ZARN_TRY_VOID(assign(options.width, reader->required("width", json::as_u32)));
  ZARN_TRY_VOID(assign(options.height, reader->required("height", json::as_u32)));
  return options;
}

}  // namespace zarn::config
