#pragma once

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/command_table.hpp"

namespace zarn::auto_login {

Result<Json> save_login_credentials_command(const command::CommandContext& ctx);
Result<Json> load_login_credentials_command(const command::CommandContext& ctx);
Result<Json> get_saved_login_username_command(const command::CommandContext& ctx);
Result<Json> clear_login_credentials_command(const command::CommandContext& ctx);
Result<Json> save_auto_login_command(const command::CommandContext& ctx);
Result<Json> clear_auto_login_command(const command::CommandContext& ctx);

}  // namespace zarn::auto_login
