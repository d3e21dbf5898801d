#include "web_api/web_settings.hpp"

#include <mutex>

#include "platform/environment.hpp"
#include "web_api/web_settings_build.hpp"

namespace zarn::web_api {
namespace {

WebSettings build_settings(std::string site_root) {
  WebSettings s;
  s.api_base = api_base_of(site_root);
  s.site_root = std::move(site_root);
  return s;
}

#ifdef ZARN_TEST_BUILD
std::mutex g_override_mutex;
std::optional<WebSettings> g_override;
#endif

}  // namespace

command::WebService built_in_web_service() { return {std::string(build::SITE_ROOT)}; }

std::string api_base_of(std::string_view site_root) {
  if (site_root.ends_with('/')) site_root.remove_suffix(1);
  return std::string(site_root) + "/api";
}

WebSettings web_settings() {
#ifdef ZARN_TEST_BUILD
  {
    std::lock_guard lock(g_override_mutex);
    if (g_override) return *g_override;
  }
  if (auto root = platform::get_env("ZARN_TEST_WEB_SITE_ROOT")) return build_settings(*root);
#endif
  return build_settings(std::string(build::SITE_ROOT));
}

std::string api_url(std::string_view path) { return web_settings().api_base + std::string(path); }

#ifdef ZARN_TEST_BUILD
namespace testing {

void override_web_settings(std::optional<WebSettings> settings) {
  std::lock_guard lock(g_override_mutex);
  g_override = std::move(settings);
}

WebSettings settings_for_site(std::string site_root, std::chrono::milliseconds request_limit,
                              std::chrono::milliseconds website_check_limit) {
  WebSettings s = build_settings(std::move(site_root));
  s.request_limit = request_limit;
  s.website_check_limit = website_check_limit;
  return s;
}

}  // namespace testing
#endif

}  // namespace zarn::web_api
