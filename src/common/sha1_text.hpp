#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// A SHA-1 text trimmed of Unicode white space with its ASCII letters lower-cased; none unless
// exactly 40 hexadecimal digits remain.
std::optional<std::string> normalize_sha1(std::string_view text);

// Both texts are valid SHA-1s and equal once normalised.
bool sha1_matches(std::string_view a, std::string_view b);

}  // namespace zarn
