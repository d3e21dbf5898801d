#pragma once

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/command_table.hpp"

// The bodies of the web service commands, as the command table calls them.
namespace zarn::web_api::commands {

using command::CommandContext;

Result<Json> check_server_status(const CommandContext& ctx);
Result<Json> api_get_voting_status(const CommandContext& ctx);
Result<Json> api_get_daily_login_status(const CommandContext& ctx);
Result<Json> api_get_announcements(const CommandContext& ctx);
Result<Json> get_server_status(const CommandContext& ctx);
Result<Json> api_get_character_appearance(const CommandContext& ctx);
Result<Json> api_get_character_inventory(const CommandContext& ctx);
Result<Json> api_get_character_fm_shop(const CommandContext& ctx);
Result<Json> api_reorder_characters(const CommandContext& ctx);
Result<Json> api_update_character_stats(const CommandContext& ctx);
Result<Json> api_disconnect_character(const CommandContext& ctx);

}  // namespace zarn::web_api::commands
