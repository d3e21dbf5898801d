#include "web_api/api_reply.hpp"

#include "platform/http/http.hpp"

namespace zarn::web_api {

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
  if (!value) return fail(value.error().with_context(look_up.parse_prefix));
  return with_sorted_members(*value);
}

}  // namespace zarn::web_api
