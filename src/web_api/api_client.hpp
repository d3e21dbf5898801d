#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"
#include "platform/http/http.hpp"

namespace zarn::web_api {

// The fixed prefixes of the web commands' error texts; the front end compares some of them.
inline constexpr std::string_view CLIENT_ERROR = "Failed to create HTTP client: ";
inline constexpr std::string_view NETWORK_ERROR = "Network error: ";
inline constexpr std::string_view READ_ERROR = "Failed to read response: ";
inline constexpr std::string_view PARSE_ERROR = "Failed to parse response: ";
inline constexpr std::string_view TOKEN_EXPIRED = "Token expired";

inline constexpr std::string_view TOKEN_HEADER = "x-auth-token";

// No real reply comes near this; a body past it is refused rather than held in memory.
inline constexpr std::size_t MAX_REPLY_BYTES = 16u * 1024 * 1024;

// A client for one command call: IPv4 only, with the overall request limit of the web service,
// following no redirect.
[[nodiscard]] Result<http::Client> build_api_client(const command::Services& services);
[[nodiscard]] Result<http::Client> build_client_with_limit(const http::ClientFactory& http,
                                                           std::chrono::milliseconds limit);

// A request to the web service. A request marked failed is never sent: sending it fails at
// once with the network error and the cause kept here.
struct ApiRequest {
  http::Request http;
  std::optional<std::string> failed;

  static ApiRequest get(const command::WebService& web, std::string_view path);
  // `body` is written as it is; its members keep their order.
  static ApiRequest post_json(const command::WebService& web, std::string_view path,
                              const Json& body);
};

// Adds the token header, also with an empty token. A token that cannot be a header value
// (control characters, line breaks) marks the request failed; the token never appears in
// the cause.
ApiRequest& add_auth_token_header(ApiRequest& request, const SecretText& token);

// Sends the request and waits for the reply head: "Network error: " + cause on failure.
[[nodiscard]] Result<http::Exchange> send_request(const http::Client& client,
                                                  const ApiRequest& request);

// Reads the whole body as text: "Failed to read response: " + cause on failure.
[[nodiscard]] Result<std::string> read_reply_text(http::Exchange& exchange);
// The same for a body that carries a token or keys: it never sits in a buffer that is freed
// without being wiped.
[[nodiscard]] Result<SecretText> read_reply_secret(http::Exchange& exchange);

// A failure status text: `prefix` (ending in "("), the code in decimal, ")".
std::string status_failure(std::string_view prefix, int status);

}  // namespace zarn::web_api
