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

Result<Json> api_get_voting_status(const CommandContext&, const TokenArgs& args) {
  return get_voting_status(args.token.reveal());
}

Result<Json> api_get_daily_login_status(const CommandContext&, const TokenArgs& args) {
  return get_daily_login_status(args.token.reveal());
}

Result<Json> api_get_announcements(const CommandContext&, const AnnouncementsArgs& args) {
  return get_announcements(args.limit);
}

Result<Json> get_server_status(const CommandContext&) { return web_api::get_server_status(); }

Result<Json> api_get_character_appearance(const CommandContext&, const CharacterArgs& args) {
  return get_character_appearance(args.character_id);
}

Result<Json> api_get_character_inventory(const CommandContext&, const CharacterInventoryArgs& args) {
  return get_character_inventory(args.token.reveal(), args.character_id);
}

Result<Json> api_get_character_fm_shop(const CommandContext&, const CharacterArgs& args) {
  return get_character_fm_shop(args.character_id);
}

Result<Json> api_reorder_characters(const CommandContext&, const ReorderCharactersArgs& args) {
  return reorder_characters(args.token.reveal(), args.character_ids);
}

Result<Json> api_update_character_stats(const CommandContext&, const UpdateCharacterStatsArgs& args) {
  return update_character_stats(args.token.reveal(), args.character_id, args.stat_type, args.amount,
                                args.payment_type);
}

Result<Json> api_disconnect_character(const CommandContext&, const DisconnectCharacterArgs& args) {
  return disconnect_character(args.token.reveal(), args.character_name, args.action_type);
}

}  // namespace zarn::web_api::commands
