#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command/command.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::auto_login {

struct SaveLoginCredentialsArgs {
  GameFolder game_path;
  std::string username;
  SecretText password;
  static constexpr auto fields() {
    using A = SaveLoginCredentialsArgs;
    return std::tuple{command::field("gamePath", &A::game_path), command::field("username", &A::username),
                      command::field("password", &A::password)};
  }
};

struct SaveAutoLoginArgs {
  GameFolder game_path;
  std::string username;
  SecretText password;
  std::optional<std::int32_t> character_id;
  std::optional<std::string> character_name;
  std::optional<std::uint32_t> channel;
  static constexpr auto fields() {
    using A = SaveAutoLoginArgs;
    return std::tuple{command::field("gamePath", &A::game_path),
                      command::field("username", &A::username),
                      command::field("password", &A::password),
                      command::field("characterId", &A::character_id),
                      command::field("characterName", &A::character_name),
                      command::field("channel", &A::channel)};
  }
};

Result<Json> save_login_credentials_command(const command::CommandContext& ctx, const SaveLoginCredentialsArgs& args);
Result<Json> load_login_credentials_command(const command::CommandContext& ctx, const command::GamePathArgs& args);
Result<Json> get_saved_login_username_command(const command::CommandContext& ctx, const command::GamePathArgs& args);
Result<Json> clear_login_credentials_command(const command::CommandContext& ctx, const command::GamePathArgs& args);
Result<Json> save_auto_login_command(const command::CommandContext& ctx, const SaveAutoLoginArgs& args);
Result<Json> clear_auto_login_command(const command::CommandContext& ctx, const command::GamePathArgs& args);

}  // namespace zarn::auto_login
