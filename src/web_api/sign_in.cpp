#include "web_api/sign_in.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>

#include "access_grants/game_access_slot.hpp"
#include "play_verification/launch_authorization.hpp"
#include "web_api/api_client.hpp"
#include "web_api/api_error_response.hpp"
#include "web_api/reply_grants.hpp"
#include "web_api/web_settings.hpp"

namespace zarn::web_api {
namespace {

// The short escape the JSON writer uses for a control character, or 0.
char short_escape(char ch) {
  switch (ch) {
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

// JSON string escaping, as the JSON writer does it, straight into the secret, so no growing
// plain string ever holds the text.
void append_json_string(SecretText& out, std::string_view text) {
  out.append("\"");
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (char escape = short_escape(ch); escape != 0) {
      char escaped[2] = {'\\', escape};
      out.append(std::string_view(escaped, 2));
      wipe_bytes(escaped, sizeof escaped);
    } else if (c < 0x20) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out.append(std::string_view(escaped, 6));
      wipe_bytes(escaped, sizeof escaped);
    } else {
      out.append(std::string_view(&ch, 1));
    }
  }
  out.append("\"");
}

// The sign-in body: username, then password, as one JSON object.
Result<SecretText> login_body(std::string_view username, const SecretText& password) {
  auto name = json::dump(Json(std::string(username)));
  if (!name)
    return fail(name.error().with_context(std::string(NETWORK_ERROR) +
                                          "the request body could not be written: "));
  SecretText body;
  body.append("{\"username\":");
  body.append(*name);
  body.append(",\"password\":");
  append_json_string(body, password.reveal());
  body.append("}");
  return body;
}

std::string login_failure(int status, const SecretText& body) {
  auto error = parse_api_error_response(body.reveal());
  if (!error || !error->any_present()) return fmt::format("Login failed ({})", status);
  if (error->ban_reason) return "Account banned: " + *error->ban_reason;
  if (error->msg) return *error->msg;
  return *error->message;
}

Result<std::pair<int, SecretText>> post_login(const command::Services& services,
                                              std::string_view username,
                                              const SecretText& password) {
  auto client = build_api_client(services);
  if (!client) return fail(client.error());
  auto body = ZARN_TRY(login_body(username, password));
  ApiRequest request{http::Request::post(api_url(services.web, "/auth/login")), {}};
  std::string sent;
  sent.reserve(body.size());
  sent.append(body.reveal());
  request.http.json_body(std::move(sent));
  auto exchange = send_request(*client, request);
  wipe_string(std::get<std::string>(request.http.body));
  if (!exchange) return fail(exchange.error());
  auto reply = ZARN_TRY(read_reply_secret(*exchange));
  return std::pair{exchange->status(), std::move(reply)};
}

}  // namespace

Result<Json> sign_in(const command::Services& services, std::string_view username,
                     const SecretText& password) {
  play::revoke_launch_authorization();
  auto [status, body] = ZARN_TRY(post_login(services, username, password));
  if (!http::is_success(status)) return fail(login_failure(status, body));
  auto reply = ZARN_TRY(parse_secret_reply(body));
  body = SecretText();
  if (!reply.is_object()) {
    wipe_json(reply);
    return fail(std::string(NOT_AN_OBJECT));
  }
  keep_grant_leniently(reply);
  return hand_over(reply);
}

}  // namespace zarn::web_api
