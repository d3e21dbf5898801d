#pragma once

#include <optional>
#include <string_view>

#include "support/web_standin/web_standin.hpp"

namespace zarn::test {

// The reply of the stand-in when no test has set one: what the web service answers on a good
// day, for every route the launcher calls.
std::optional<StandinReply> default_reply(std::string_view method, std::string_view path);

// Whether `path` is matched by a route pattern; a pattern ending in "*" matches by prefix.
bool route_path_matches(std::string_view pattern, std::string_view path);

}  // namespace zarn::test
