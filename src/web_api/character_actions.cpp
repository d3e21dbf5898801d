#include "web_api/character_actions.hpp"

#include <limits>

#include "web_api/api_client.hpp"
#include "web_api/api_reply.hpp"

namespace zarn::web_api {
namespace {

struct ActionKind {
  std::string_view path;
  std::string_view success_text;
  std::string_view failure_prefix;  // ends in "("
  bool reports_stats;
};

constexpr ActionKind REORDER{"/characters/reorder", "Character order updated",
                             "Failed to reorder characters (", false};
constexpr ActionKind UPDATE_STATS{"/rankings/update-stats", "Stats updated successfully",
                                  "Failed to update stats (", true};
constexpr ActionKind DISCONNECT{"/discord/disconnect-character",
                                "Character disconnected successfully", "Failed to disconnect (",
                                false};

const Json* member(const Json* body, std::string_view name) {
  if (body == nullptr || !body->is_object()) return nullptr;
  auto it = body->find(name);
  return it == body->end() ? nullptr : &*it;
}

std::int64_t i64_member(const Json* body, std::string_view name) {
  const Json* v = member(body, name);
  if (v == nullptr) return 0;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() &&
      v->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  return 0;
}

// What the command answers for a reply the service gave; `body` is null when it is not JSON.
Json action_reply(const ActionKind& kind, int status, const Json* body) {
  bool ok = http::is_success(status);
  const Json* message = member(body, "message");
  std::string text =
      message != nullptr && message->is_string()
          ? message->get<std::string>()
          : (ok ? std::string(kind.success_text) : status_failure(kind.failure_prefix, status));
  // A refusal inside a 2xx reply is the service's answer, so it is passed on as a refusal.
  const Json* success = member(body, "success");
  bool succeeded =
      ok && (success != nullptr && success->is_boolean() ? success->get<bool>() : true);
  if (!kind.reports_stats) return json::write_record(ActionReply{std::move(text), succeeded});
  return json::write_record(StatsReply{std::move(text), ok ? i64_member(body, "newStat") : 0,
                                       ok ? i64_member(body, "remaining") : 0, succeeded});
}

Result<Json> run_action(const command::Services& services, const ActionKind& kind,
                        const SecretText& token, const Json& body) {
  auto client = build_api_client(services);
  if (!client) return fail(client.error());
  ApiRequest request = ApiRequest::post_json(services.web, kind.path, with_sorted_members(body));
  add_auth_token_header(request, token);
  auto exchange = send_request(*client, request);
  if (!exchange) return fail(exchange.error());
  auto text = read_reply_text(*exchange);
  if (!text) return fail(text.error());
  if (exchange->status() == 401) return fail(std::string(TOKEN_EXPIRED));
  auto parsed = json::parse_strict(*text);
  return action_reply(kind, exchange->status(), parsed ? &*parsed : nullptr);
}

}  // namespace

Result<Json> reorder_characters(const command::Services& services, const SecretText& token,
                                std::span<const std::int32_t> character_ids) {
  Json ids = Json::array();
  for (std::int32_t id : character_ids) ids.push_back(id);
  return run_action(services, REORDER, token, Json{{"world", 0}, {"characterIds", std::move(ids)}});
}

Result<Json> update_character_stats(const command::Services& services, const SecretText& token,
                                    std::int32_t character_id, std::string_view stat_type,
                                    std::int32_t amount, std::string_view payment_type) {
  return run_action(services, UPDATE_STATS, token,
                    Json{{"characterId", character_id},
                         {"statType", stat_type},
                         {"amount", amount},
                         {"paymentType", payment_type}});
}

Result<Json> disconnect_character(const command::Services& services, const SecretText& token,
                                  std::string_view character_name, std::string_view action_type) {
  return run_action(services, DISCONNECT, token,
                    Json{{"characterName", character_name}, {"actionType", action_type}});
}

}  // namespace zarn::web_api
