#include "web_api/web_commands.hpp"

#include "web_api/account_info.hpp"
#include "web_api/character_actions.hpp"
#include "web_api/character_lookups.hpp"
#include "web_api/sign_in.hpp"

namespace zarn::web_api::commands {

Result<Json> api_login(const CommandContext& ctx, const LoginArgs& args) {
  return sign_in(ctx.services, args.username, args.password);
}

Result<Json> api_get_user(const CommandContext& ctx, const TokenArgs& args) {
  return get_user(ctx.services, args.token);
}

Result<Json> check_server_status(const CommandContext& ctx) {
  auto reachable = web_api::check_server_status(ctx.services);
  if (!reachable) return fail(reachable.error());
  return Json(*reachable);
}

Result<Json> api_get_voting_status(const CommandContext& ctx, const TokenArgs& args) {
  return get_voting_status(ctx.services, args.token);
}

Result<Json> api_get_daily_login_status(const CommandContext& ctx, const TokenArgs& args) {
  return get_daily_login_status(ctx.services, args.token);
}

Result<Json> api_get_announcements(const CommandContext& ctx, const AnnouncementsArgs& args) {
  return get_announcements(ctx.services, args.limit);
}

Result<Json> get_server_status(const CommandContext& ctx) {
  return web_api::get_server_status(ctx.services);
}

Result<Json> api_get_character_appearance(const CommandContext& ctx, const CharacterArgs& args) {
  return get_character_appearance(ctx.services, args.character_id);
}

Result<Json> api_get_character_inventory(const CommandContext& ctx,
                                         const CharacterInventoryArgs& args) {
  return get_character_inventory(ctx.services, args.token, args.character_id);
}

Result<Json> api_get_character_fm_shop(const CommandContext& ctx, const CharacterArgs& args) {
  return get_character_fm_shop(ctx.services, args.character_id);
}

Result<Json> api_reorder_characters(const CommandContext& ctx, const ReorderCharactersArgs& args) {
  return reorder_characters(ctx.services, args.token, args.character_ids);
}

Result<Json> api_update_character_stats(const CommandContext& ctx,
                                        const UpdateCharacterStatsArgs& args) {
  return update_character_stats(ctx.services, args.token, args.character_id, args.stat_type,
                                args.amount, args.payment_type);
}

Result<Json> api_disconnect_character(const CommandContext& ctx,
                                      const DisconnectCharacterArgs& args) {
  return disconnect_character(ctx.services, args.token, args.character_name, args.action_type);
}

}  // namespace zarn::web_api::commands
