#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// A URL as far as a navigation check needs it. Scheme and host are lower-case, a port equal to
// the scheme's default counts as none, and the path segments stay percent-encoded.
struct ParsedUrl {
  std::string scheme;
  std::optional<std::string> host;  // none without an authority ("about:blank")
  std::string username;
  std::optional<std::string> password;
  std::optional<std::uint16_t> port;
  std::string path;  // after the authority, up to the query; "blank" for about:blank
  std::vector<std::string> path_segments;  // the path split at "/" after its leading "/"
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Nothing for a text that is not a URL, and for one whose reading browsers disagree on: any
// white space, control character or backslash, an empty host after "//", a port that is not
// 1 to 5 digits up to 65535.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The bytes a percent-encoded text stands for; nothing for a "%" not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace zarn
