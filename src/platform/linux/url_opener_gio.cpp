#include "platform/url_opener.hpp"

#include <gio/gio.h>

namespace zarn::platform {

Status open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error != nullptr ? error->message : "no handler could be started";
  g_clear_error(&error);
  return fail(text);
}

}  // namespace zarn::platform
