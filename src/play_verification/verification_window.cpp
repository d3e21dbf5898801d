#include "play_verification/verification_window.hpp"

namespace zarn::play {

bool is_allowed_verification_url(const ParsedUrl& url, const VerificationHosts& hosts) {
  if (url.scheme == "https") {
    if (url.port || !url.username.empty() || url.password || !url.host) return false;
    return *url.host == hosts.site_host || *url.host == hosts.challenge_host;
  }
  if (url.scheme == "about") {
    return !url.host && (url.path == "blank" || url.path == "srcdoc") && !url.query &&
           !url.fragment;
  }
  return false;
}

bool allow_verification_navigation(std::string_view url, const VerificationHosts& hosts) {
  auto parsed = parse_url(url);
  return parsed && is_allowed_verification_url(*parsed, hosts);
}

bool drop_verification_request(std::string request) {
  request.clear();
  return false;
}

}  // namespace zarn::play
