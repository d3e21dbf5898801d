#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "command/services.hpp"

namespace zarn::web_api {

// Where the web service lives and how long one request may take.
struct WebSettings {
  std::string site_root;  // the web site itself, ending in "/"
  std::string api_base;   // the site root without its final "/", followed by "/api"
  std::chrono::milliseconds request_limit{30'000};
  std::chrono::milliseconds website_check_limit{5'000};
};

WebSettings web_settings();

// The web service the build settings name.
command::WebService built_in_web_service();

// The request address of a command: the API base followed directly by `path`.
std::string api_url(std::string_view path);

// The API base of a site root: its final "/" dropped, "/api" appended.
std::string api_base_of(std::string_view site_root);

#ifdef ZARN_TEST_BUILD
namespace testing {
// Points every later web command at `site_root` with the given time limits; nothing restores
// the build settings. Without a call, the environment variable ZARN_TEST_WEB_SITE_ROOT gives
// the site root when it is set.
void override_web_settings(std::optional<WebSettings> settings);
WebSettings settings_for_site(std::string site_root, std::chrono::milliseconds request_limit,
                              std::chrono::milliseconds website_check_limit);
}  // namespace testing
#endif

}  // namespace zarn::web_api
