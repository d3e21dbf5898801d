#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command/command.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::game_launch {

struct LaunchGameWithLoginArgs {
  GameFolder game_path;
  std::optional<std::string> username;
  std::optional<SecretText> password;
  std::optional<bool> remember;
  std::optional<std::int32_t> character_id;
  std::optional<std::string> character_name;
  std::optional<std::uint32_t> channel;
  static constexpr auto fields() {
    using A = LaunchGameWithLoginArgs;
    return std::tuple{command::field("gamePath", &A::game_path),
                      command::field("username", &A::username),
                      command::field("password", &A::password),
                      command::field("remember", &A::remember),
                      command::field("characterId", &A::character_id),
                      command::field("characterName", &A::character_name),
                      command::field("channel", &A::channel)};
  }
};

Result<Json> launch_game_command(const command::CommandContext& ctx, const command::GamePathArgs& args);
Result<Json> launch_game_with_login_command(const command::CommandContext& ctx, const LaunchGameWithLoginArgs& args);

}  // namespace zarn::game_launch
