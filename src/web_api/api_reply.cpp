#include "web_api/api_reply.hpp"

#include <algorithm>
#include <vector>

#include "platform/http.hpp"

namespace zarn::web_api {

Json with_sorted_members(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(with_sorted_members(item));
    return out;
  }
  if (!value.is_object()) return value;
  const auto& members = value.get_ref<const Json::object_t&>();
  std::vector<const Json::object_t::value_type*> sorted;
  sorted.reserve(members.size());
  for (const auto& member : members) sorted.push_back(&member);
  // std::string compares as unsigned bytes, which is the order wanted here.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  Json out = Json::object();
  auto& target = out.get_ref<Json::object_t&>();
  target.reserve(sorted.size());
  // The names are unique already, so the members go in without the map's look-up per insert.
  for (const auto* member : sorted)
    target.Container::emplace_back(member->first, with_sorted_members(member->second));
  return out;
}

StatusRule failing_outside_success(std::string prefix) {
  return [prefix = std::move(prefix)](int status) -> std::optional<std::string> {
    if (http::is_success(status)) return std::nullopt;
    return status_failure(prefix, status);
  };
}

Result<Json> run_look_up(const command::Services& services, const LookUp& look_up) {
  auto client = build_api_client(services);
  if (!client) return fail(client.error());
  auto exchange = send_request(*client, look_up.request);
  if (!exchange) return fail(exchange.error());
  Result<std::string> text;
  if (look_up.order == Order::BodyFirst) {
    text = read_reply_text(*exchange);
    if (!text) return fail(text.error());
  }
  if (auto failure = look_up.status_rule(exchange->status())) return fail(std::move(*failure));
  if (look_up.order == Order::StatusFirst) {
    text = read_reply_text(*exchange);
    if (!text) return fail(text.error());
  }
  auto value = json::parse_strict(*text);
  if (!value) return fail(std::string(look_up.parse_prefix) + value.error());
  return with_sorted_members(*value);
}

}  // namespace zarn::web_api
