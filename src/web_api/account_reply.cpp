#include <string>

#include "play_verification/launch_authorization.hpp"
#include "web_api/api_client.hpp"
#include "web_api/reply_grants.hpp"
#include "web_api/sign_in.hpp"

namespace zarn::web_api {
namespace {

Result<Json> fetch_user_reply(const command::Services& services, const SecretText& token) {
  auto client = ZARN_TRY(build_api_client(services));
  ApiRequest request = ApiRequest::get(services.web, "/auth/user");
  add_auth_token_header(request, token);
  auto exchange = ZARN_TRY(send_request(client, request));
  const int status = exchange.status();
  if (status == 401) {
    play::revoke_launch_authorization();
    return fail(std::string(TOKEN_EXPIRED));
  }
  if (!http::is_success(status)) return fail(status_failure(USER_FETCH_FAILED, status));
  auto body = ZARN_TRY(read_reply_secret(exchange));
  return parse_secret_reply(body);
}

}  // namespace

Result<Json> get_user(const command::Services& services, const SecretText& token) {
  auto reply = ZARN_TRY(fetch_user_reply(services, token));
  return keep_account_reply(reply, services.web.site_root);
}

}  // namespace zarn::web_api
