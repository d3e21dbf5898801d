#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/command.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

// The bodies of the web service commands, as the command table calls them.
namespace zarn::web_api::commands {

using command::CommandContext;
using command::field;

struct LoginArgs {
  std::string username;
  SecretText password;
  static constexpr auto fields() {
    return std::tuple{field("username", &LoginArgs::username), field("password", &LoginArgs::password)};
  }
};

struct TokenArgs {
  SecretText token;
  static constexpr auto fields() { return std::tuple{field("token", &TokenArgs::token)}; }
};

struct CharacterArgs {
  std::int32_t character_id = 0;
  static constexpr auto fields() { return std::tuple{field("characterId", &CharacterArgs::character_id)}; }
};

struct CharacterInventoryArgs {
  SecretText token;
  std::int32_t character_id = 0;
  static constexpr auto fields() {
    return std::tuple{field("token", &CharacterInventoryArgs::token),
                      field("characterId", &CharacterInventoryArgs::character_id)};
  }
};

struct DisconnectCharacterArgs {
  SecretText token;
  std::string character_name;
  std::string action_type;
  static constexpr auto fields() {
    using A = DisconnectCharacterArgs;
    return std::tuple{field("token", &A::token), field("characterName", &A::character_name),
                      field("actionType", &A::action_type)};
  }
};

struct UpdateCharacterStatsArgs {
  SecretText token;
  std::int32_t character_id = 0;
  std::string stat_type;
  std::int32_t amount = 0;
  std::string payment_type;
  static constexpr auto fields() {
    using A = UpdateCharacterStatsArgs;
    return std::tuple{field("token", &A::token), field("characterId", &A::character_id),
                      field("statType", &A::stat_type), field("amount", &A::amount),
                      field("paymentType", &A::payment_type)};
  }
};

struct ReorderCharactersArgs {
  SecretText token;
  std::vector<std::int32_t> character_ids;
  static constexpr auto fields() {
    return std::tuple{field("token", &ReorderCharactersArgs::token),
                      field("characterIds", &ReorderCharactersArgs::character_ids)};
  }
};

struct AnnouncementsArgs {
  std::optional<std::uint32_t> limit;
  static constexpr auto fields() { return std::tuple{field("limit", &AnnouncementsArgs::limit)}; }
};

Result<Json> api_login(const CommandContext& ctx, const LoginArgs& args);
Result<Json> api_get_user(const CommandContext& ctx, const TokenArgs& args);
Result<Json> check_server_status(const CommandContext& ctx);
Result<Json> api_get_voting_status(const CommandContext& ctx, const TokenArgs& args);
Result<Json> api_get_daily_login_status(const CommandContext& ctx, const TokenArgs& args);
Result<Json> api_get_announcements(const CommandContext& ctx, const AnnouncementsArgs& args);
Result<Json> get_server_status(const CommandContext& ctx);
Result<Json> api_get_character_appearance(const CommandContext& ctx, const CharacterArgs& args);
Result<Json> api_get_character_inventory(const CommandContext& ctx, const CharacterInventoryArgs& args);
Result<Json> api_get_character_fm_shop(const CommandContext& ctx, const CharacterArgs& args);
Result<Json> api_reorder_characters(const CommandContext& ctx, const ReorderCharactersArgs& args);
Result<Json> api_update_character_stats(const CommandContext& ctx, const UpdateCharacterStatsArgs& args);
Result<Json> api_disconnect_character(const CommandContext& ctx, const DisconnectCharacterArgs& args);

}  // namespace zarn::web_api::commands
