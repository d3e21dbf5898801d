#pragma once

#include "command/command.hpp"

namespace zarn::self_update {

// Bodies of the self-update commands.
Result<Json> check_launcher_update_command(const command::CommandContext& ctx);
Result<Json> apply_launcher_update_command(const command::CommandContext& ctx);
Result<Json> check_for_new_version_command(const command::CommandContext& ctx);
Result<Json> launcher_self_update_check_command(const command::CommandContext& ctx);
Result<Json> download_launcher_update_standalone_command(const command::CommandContext& ctx);
Result<Json> cancel_launcher_update_command(const command::CommandContext& ctx);
Result<Json> get_launcher_version_info_command(const command::CommandContext& ctx);

}  // namespace zarn::self_update
