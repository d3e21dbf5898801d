#include "verification/provider_channel.hpp"

#include <algorithm>

namespace zarn::play {
namespace {

constexpr std::string_view HTTPS = "https://";

bool host_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '.';
}

bool is_port(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "https://host" or "https://host:port": a host name or IPv4 literal, no user, path or query.
bool is_https_origin(std::string_view origin) {
  if (!origin.starts_with(HTTPS)) return false;
  std::string_view authority = origin.substr(HTTPS.size());
  const std::size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos && !is_port(authority.substr(colon + 1))) return false;
  return !host.empty() && std::ranges::all_of(host, host_byte);
}

}  // namespace

Result<ProviderChannel> ProviderChannel::open(std::string_view origin,
                                              const http::ClientFactory& factory,
                                              http::ClientOptions options) {
  if (origin.ends_with('/')) origin.remove_suffix(1);
  if (!is_https_origin(origin))
    return fail(ErrorKind::Refused, std::string(PROVIDER_ORIGIN_NOT_HTTPS));
  // A redirect would hand the answer to a host that is not the provider.
  options.max_redirects = 0;
  auto client = factory.create(std::move(options));
  if (!client) return fail(std::move(client).error());
  return ProviderChannel(std::string(origin), std::move(*client));
}

http::HttpResult<http::Response> ProviderChannel::post_json(std::string_view path,
                                                            std::string body) const {
  if (!path.starts_with('/'))
    return std::unexpected(
        http::Error{http::FailureStage::Request, "provider path must start with /"});
  auto request = http::Request::post(origin_ + std::string(path));
  request.json_body(std::move(body));
  return client_.send(request);
}

}  // namespace zarn::play
