#include "web_api/web_settings.hpp"

#include "web_api/web_settings_build.hpp"

namespace zarn::web_api {

command::WebService built_in_web_service() { return {std::string(build::SITE_ROOT)}; }

std::string api_base_of(std::string_view site_root) {
  if (site_root.ends_with('/')) site_root.remove_suffix(1);
  return std::string(site_root) + "/api";
}

std::string api_url(const command::WebService& web, std::string_view path) {
  return api_base_of(web.site_root) + std::string(path);
}

}  // namespace zarn::web_api
