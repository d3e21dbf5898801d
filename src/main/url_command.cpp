#include "main/url_command.hpp"

#include "platform/url_opener.hpp"

namespace zarn::command {

Status open_url(const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return fail(std::string(URL_SCHEME_REFUSED));
  }
  auto opened = platform::open_with_default_handler(url);
  if (!opened) return fail(opened.error().with_context("Failed to open URL: "));
  return {};
}

Result<Json> open_url_command(const CommandContext&, const OpenUrlArgs& args) {
  auto opened = open_url(args.url);
  if (!opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace zarn::command
