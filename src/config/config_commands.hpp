#pragma once

// The options commands of the front end: the whole GameConfig for the settings page and the
// five quick options for the main window, all on the config.ini of `gamePath`.

#include "common/json.hpp"
#include "common/result.hpp"
#include "command/command.hpp"
#include "config/game_config.hpp"
#include "config/game_options.hpp"

namespace zarn::config {

struct SaveConfigArgs {
  GameFolder game_path;
  GameConfig config;
  static constexpr auto fields() {
    return std::tuple{command::field("gamePath", &SaveConfigArgs::game_path),
                      command::field("config", &SaveConfigArgs::config)};
  }
};

struct SetGameOptionsArgs {
  GameFolder game_path;
  GameOptions options;
  static constexpr auto fields() {
    return std::tuple{command::field("gamePath", &SetGameOptionsArgs::game_path),
                      command::field("options", &SetGameOptionsArgs::options)};
  }
};

Result<Json> load_config_command(const command::CommandContext& ctx, const command::GamePathArgs& args);
Result<Json> save_config_command(const command::CommandContext& ctx, const SaveConfigArgs& args);
Result<Json> get_game_options_command(const command::CommandContext& ctx, const command::GamePathArgs& args);
Result<Json> set_game_options_command(const command::CommandContext& ctx, const SetGameOptionsArgs& args);

}  // namespace zarn::config

template <>
struct zarn::command::ArgCodec<zarn::config::GameConfig> {
  static constexpr ArgType TYPE = ArgType::Record;
  static constexpr std::string_view RECORD = "GameConfig";
  static Result<config::GameConfig> decode(const Json& value) { return config::game_config_from_json(value); }
};

template <>
struct zarn::command::ArgCodec<zarn::config::GameOptions> {
  static constexpr ArgType TYPE = ArgType::Record;
  static constexpr std::string_view RECORD = "GameOptions";
  static Result<config::GameOptions> decode(const Json& value) { return config::game_options_from_json(value); }
};
