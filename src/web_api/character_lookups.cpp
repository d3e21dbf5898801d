#include "web_api/character_lookups.hpp"

#include <fmt/format.h>

#include "web_api/api_reply.hpp"

namespace zarn::web_api {

Result<Json> get_character_appearance(const command::Services& services,
                                      std::int32_t character_id) {
  return run_look_up(
      services,
      {ApiRequest::get(services.web, fmt::format("/characters/appearance/{}", character_id)),
       Order::StatusFirst, failing_outside_success("Failed to fetch character appearance (")});
}

Result<Json> get_character_inventory(const command::Services& services, const SecretText& token,
                                     std::int32_t character_id) {
  auto rule = [](int status) -> std::optional<std::string> {
    if (status == 403) return std::string(INVENTORY_FORBIDDEN);
    if (status == 401) return std::string(TOKEN_EXPIRED);
    if (http::is_success(status)) return std::nullopt;
    return status_failure("Failed to fetch inventory (", status);
  };
  LookUp look_up{
      ApiRequest::get(services.web, fmt::format("/inventory/character/{}", character_id)),
      Order::StatusFirst, rule};
  add_auth_token_header(look_up.request, token);
  return run_look_up(services, look_up);
}

Json store_record(std::int32_t character_id, const Json* reply) {
  Json items = Json::array();
  std::string name;
  if (reply != nullptr && reply->is_array()) {
    items = *reply;
  } else if (reply != nullptr && reply->is_object()) {
    if (auto it = reply->find("items"); it != reply->end()) items = *it;
    if (auto it = reply->find("characterName"); it != reply->end() && it->is_string())
      name = it->get<std::string>();
  }
  Json record = Json::object();
  record["characterId"] = character_id;
  record["characterName"] = std::move(name);
  record["items"] = std::move(items);
  return with_sorted_members(record);
}

Result<Json> get_character_fm_shop(const command::Services& services, std::int32_t character_id) {
  auto client = build_api_client(services);
  if (!client) return fail(client.error());
  auto exchange = send_request(
      *client, ApiRequest::get(services.web, fmt::format("/market/store-items/{}", character_id)));
  if (!exchange) return fail(exchange.error());
  if (!http::is_success(exchange->status())) return store_record(character_id, nullptr);
  auto text = read_reply_text(*exchange);
  if (!text) return fail(text.error());
  auto value = json::parse_strict(*text);
  return store_record(character_id, value ? &*value : nullptr);
}

}  // namespace zarn::web_api
