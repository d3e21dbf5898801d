#pragma once

#include "main/command_table.hpp"

namespace zarn::download_manager {

// Bodies of the commands this module answers.
Result<Json> download_manifest_command(const command::CommandContext& ctx);
Result<Json> verify_files_command(const command::CommandContext& ctx);
Result<Json> pause_download_command(const command::CommandContext& ctx);
Result<Json> resume_download_command(const command::CommandContext& ctx);
Result<Json> cancel_download_command(const command::CommandContext& ctx);
Result<Json> get_download_state_command(const command::CommandContext& ctx);
Result<Json> reset_download_command(const command::CommandContext& ctx);
Result<Json> download_files_command(const command::CommandContext& ctx);
Result<Json> download_zarn_exe_command(const command::CommandContext& ctx);

}  // namespace zarn::download_manager
