#pragma once

#include <string>
#include <string_view>

#include "command/services.hpp"

namespace zarn::web_api {

// The web service the build settings name.
command::WebService built_in_web_service();

// The API base of a site root: its final "/" dropped, "/api" appended.
std::string api_base_of(std::string_view site_root);

// The request address of a command: the service's API base followed directly by `path`.
std::string api_url(const command::WebService& web, std::string_view path);

}  // namespace zarn::web_api
