#pragma once

#include "command/command.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::play {

struct BeginPlayVerificationArgs {
  SecretText token;
  GameFolder game_path;
  static constexpr auto fields() {
    return std::tuple{command::field("token", &BeginPlayVerificationArgs::token),
                      command::field("gamePath", &BeginPlayVerificationArgs::game_path)};
  }
};

// Bodies of the play commands in the command table.
Result<Json> begin_play_verification_command(const command::CommandContext& ctx,
                                             const BeginPlayVerificationArgs& args);
Result<Json> get_play_verification_status_command(const command::CommandContext& ctx);
Result<Json> cancel_play_verification_command(const command::CommandContext& ctx);
Result<Json> clear_launch_authorization_command(const command::CommandContext& ctx);
Result<Json> get_tunnel_status_command(const command::CommandContext& ctx);

}  // namespace zarn::play
