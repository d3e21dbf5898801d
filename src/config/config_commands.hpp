#pragma once

// The options commands of the front end: the whole GameConfig for the settings page and the
// five quick options for the main window, all on the config.ini of `gamePath`.

#include <any>

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/command_table.hpp"

namespace zarn::config {

Result<Json> load_config_command(const command::CommandContext& ctx);
Result<Json> save_config_command(const command::CommandContext& ctx);
Result<Json> get_game_options_command(const command::CommandContext& ctx);
Result<Json> set_game_options_command(const command::CommandContext& ctx);

// Record decoders of the `config` and `options` arguments.
Result<std::any> decode_game_config_arg(const Json& value);
Result<std::any> decode_game_options_arg(const Json& value);

}  // namespace zarn::config
