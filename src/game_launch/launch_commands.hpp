#pragma once

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/command_table.hpp"

namespace zarn::game_launch {

Result<Json> launch_game_command(const command::CommandContext& ctx);
Result<Json> launch_game_with_login_command(const command::CommandContext& ctx);

}  // namespace zarn::game_launch
