#pragma once

#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "command/command.hpp"

namespace zarn::command {

inline constexpr std::string_view URL_SCHEME_REFUSED = "Only http and https URLs are allowed";

// Opens an http or https link (scheme written exactly in lower case) in the default browser.
[[nodiscard]] Status open_url(const std::string& url);

struct OpenUrlArgs {
  std::string url;
  static constexpr auto fields() { return std::tuple{field("url", &OpenUrlArgs::url)}; }
};

Result<Json> open_url_command(const CommandContext& ctx, const OpenUrlArgs& args);

}  // namespace zarn::command
