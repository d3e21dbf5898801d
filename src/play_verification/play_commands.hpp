#pragma once

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/command_table.hpp"

namespace zarn::play {

// Bodies of the play commands in the command table.
Result<Json> begin_play_verification_command(const command::CommandContext& ctx);
Result<Json> get_play_verification_status_command(const command::CommandContext& ctx);
Result<Json> cancel_play_verification_command(const command::CommandContext& ctx);
Result<Json> clear_launch_authorization_command(const command::CommandContext& ctx);
Result<Json> get_tunnel_status_command(const command::CommandContext& ctx);

}  // namespace zarn::play
