#include "web_api/account_info.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/output.hpp"
#include "web_api/api_reply.hpp"

namespace zarn::web_api {

Result<Json> get_voting_status(const command::Services& services, const SecretText& token) {
  LookUp look_up{ApiRequest::get(services.web, "/voting/status"), Order::BodyFirst,
                 failing_outside_success("Failed to fetch voting status (")};
  add_auth_token_header(look_up.request, token);
  return run_look_up(services, look_up);
}

Result<Json> get_daily_login_status(const command::Services& services, const SecretText& token) {
  LookUp look_up{ApiRequest::get(services.web, "/daily-login/status"), Order::BodyFirst,
                 failing_outside_success("Failed to fetch daily login status (")};
  add_auth_token_header(look_up.request, token);
  return run_look_up(services, look_up);
}

std::uint32_t announcement_count(std::optional<std::uint32_t> limit) {
  return limit ? std::min<std::uint32_t>(*limit, 10) : 3;
}

Result<Json> get_announcements(const command::Services& services,
                               std::optional<std::uint32_t> limit) {
  return run_look_up(
      services, {ApiRequest::get(services.web, fmt::format("/forum/announcements/latest?limit={}",
                                                           announcement_count(limit))),
                 Order::BodyFirst, failing_outside_success("Failed to fetch announcements ("),
                 "Failed to parse announcements: "});
}

Result<Json> get_server_status(const command::Services& services) {
  auto rule = [](int status) -> std::optional<std::string> {
    if (http::is_success(status)) return std::nullopt;
    return fmt::format("Server status endpoint returned {}", status);
  };
  return run_look_up(services, {ApiRequest::get(services.web, "/server/status"), Order::BodyFirst,
                                rule, "Failed to parse server status: "});
}

Result<bool> check_server_status(const command::Services& services) {
  const std::string& site_root = services.web.site_root;
  auto client = build_client_with_limit(services.http, services.web.website_check_limit);
  if (!client) return fail(client.error());
  // Any reply head counts: the site is there even when it answers 404 or 500. The body is
  // never read.
  auto head = client->start(http::Request::head(site_root));
  if (head) {
    out::line(fmt::format("Website status check ok: {} -> {}", site_root,
                          http::status_text(head->status())));
    return true;
  }
  auto get = client->start(http::Request::get(site_root));
  if (get) {
    out::line(fmt::format("Website status check ok (GET fallback): {} -> {}", site_root,
                          http::status_text(get->status())));
    return true;
  }
  out::line(fmt::format("Website status check failed: head={}, get={}", head.error().text,
                        get.error().text));
  return false;
}

}  // namespace zarn::web_api
