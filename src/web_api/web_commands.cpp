#include "web_api/web_commands.hpp"

#include "web_api/account_info.hpp"
#include "web_api/character_actions.hpp"
#include "web_api/character_lookups.hpp"

namespace zarn::web_api::commands {

Result<Json> check_server_status(const CommandContext&) {
  auto reachable = web_api::check_server_status();
  if (!reachable) return fail(reachable.error());
  return Json(*reachable);
}

Result<Json> api_get_voting_status(const CommandContext& ctx) {
  return get_voting_status(ctx.args.text("token"));
}

Result<Json> api_get_daily_login_status(const CommandContext& ctx) {
  return get_daily_login_status(ctx.args.text("token"));
}

Result<Json> api_get_announcements(const CommandContext& ctx) {
  return get_announcements(ctx.args.opt_u32("limit"));
}

Result<Json> get_server_status(const CommandContext&) { return web_api::get_server_status(); }

Result<Json> api_get_character_appearance(const CommandContext& ctx) {
  return get_character_appearance(ctx.args.i32("characterId"));
}

Result<Json> api_get_character_inventory(const CommandContext& ctx) {
  return get_character_inventory(ctx.args.text("token"), ctx.args.i32("characterId"));
}

Result<Json> api_get_character_fm_shop(const CommandContext& ctx) {
  return get_character_fm_shop(ctx.args.i32("characterId"));
}

Result<Json> api_reorder_characters(const CommandContext& ctx) {
  return reorder_characters(ctx.args.text("token"), ctx.args.i32_list("characterIds"));
}

Result<Json> api_update_character_stats(const CommandContext& ctx) {
  return update_character_stats(ctx.args.text("token"), ctx.args.i32("characterId"),
                                ctx.args.text("statType"), ctx.args.i32("amount"),
                                ctx.args.text("paymentType"));
}

Result<Json> api_disconnect_character(const CommandContext& ctx) {
  return disconnect_character(ctx.args.text("token"), ctx.args.text("characterName"),
                              ctx.args.text("actionType"));
}

}  // namespace zarn::web_api::commands
