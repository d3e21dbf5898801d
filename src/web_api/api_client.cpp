#include "web_api/api_client.hpp"

#include <fmt/format.h>

#include "web_api/web_settings.hpp"

namespace zarn::web_api {
namespace {

std::string prefixed(std::string_view prefix, std::string_view cause) {
  return std::string(prefix) + std::string(cause);
}

// What a header value may hold: visible characters, blanks, tabs and bytes above 127.
bool valid_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

Result<http::Client> build_api_client(const command::Services& services) {
  return build_client_with_limit(services.http, services.web.request_limit);
}

Result<http::Client> build_client_with_limit(const http::ClientFactory& http,
                                             std::chrono::milliseconds limit) {
  http::ClientOptions options;
  options.family = http::AddressFamily::Ipv4Only;
  options.total_timeout = limit;
  // A redirect would carry the token header, the password or the crash form to another
  // address; a 3xx is answered like any other failure status instead.
  options.max_redirects = 0;
  auto client = http.create(options);
  if (!client) return fail(prefixed(CLIENT_ERROR, client.error()));
  return std::move(*client);
}

ApiRequest ApiRequest::get(const command::WebService& web, std::string_view path) {
  return {http::Request::get(api_url(web, path)), {}};
}

ApiRequest ApiRequest::post_json(const command::WebService& web, std::string_view path,
                                 const Json& body) {
  ApiRequest request{http::Request::post(api_url(web, path)), {}};
  auto text = json::dump(body);
  if (!text) {
    request.failed = "the request body could not be written: " + text.error();
    return request;
  }
  request.http.json_body(std::move(*text));
  return request;
}

ApiRequest& add_auth_token_header(ApiRequest& request, const SecretText& token) {
  if (!valid_header_value(token.reveal())) {
    request.failed =
        "the API token is not a valid header value (it holds a control character or line break)";
    return request;
  }
  request.http.secret_header(std::string(TOKEN_HEADER), token);
  return request;
}

Result<http::Exchange> send_request(const http::Client& client, const ApiRequest& request) {
  if (request.failed) return fail(prefixed(NETWORK_ERROR, *request.failed));
  auto exchange = client.start(request.http);
  if (!exchange) return fail(prefixed(NETWORK_ERROR, exchange.error().text));
  return std::move(*exchange);
}

namespace {

template <class Text>
Result<Text> read_whole_reply(http::Exchange& exchange) {
  Text text;
  bool too_large = false;
  auto finished = exchange.stream([&](std::string_view chunk) {
    if (chunk.size() > MAX_REPLY_BYTES - text.size()) {
      too_large = true;
      return http::Flow::Stop;
    }
    text.append(chunk);
    return http::Flow::Continue;
  });
  if (!finished) return fail(prefixed(READ_ERROR, finished.error()));
  if (too_large)
    return fail(prefixed(READ_ERROR,
                         fmt::format("the reply body is larger than {} bytes", MAX_REPLY_BYTES)));
  return text;
}

}  // namespace

Result<std::string> read_reply_text(http::Exchange& exchange) {
  return read_whole_reply<std::string>(exchange);
}

Result<SecretText> read_reply_secret(http::Exchange& exchange) {
  return read_whole_reply<SecretText>(exchange);
}

std::string status_failure(std::string_view prefix, int status) {
  return fmt::format("{}{})", prefix, status);
}

}  // namespace zarn::web_api
