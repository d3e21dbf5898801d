#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/http/http.hpp"

namespace zarn::play {

inline constexpr std::string_view PROVIDER_ORIGIN_NOT_HTTPS =
    "Verification provider address was not an https origin";

// The one road to the verification provider. The lease it hands out is encrypted to this
// session's key, but its sender's key is nobody's in particular, so only an authenticated
// channel says that the gateway it names comes from the provider: HTTPS with the certificate
// checked against the program's trusted authorities, and no redirect away from the origin.
class ProviderChannel {
 public:
  // `origin` is "https://" and a host, optionally a port, nothing after it but a final "/".
  [[nodiscard]] static Result<ProviderChannel> open(std::string_view origin,
                                                    const http::ClientFactory& factory,
                                                    http::ClientOptions options = {});

  const std::string& origin() const { return origin_; }

  // POSTs one serialised JSON value to `path` ("/" and more) under the origin.
  [[nodiscard]] http::HttpResult<http::Response> post_json(std::string_view path,
                                                           std::string body) const;

 private:
  ProviderChannel(std::string origin, http::Client client)
      : origin_(std::move(origin)), client_(std::move(client)) {}

  std::string origin_;
  http::Client client_;
};

}  // namespace zarn::play
