#pragma once

#include <string>
#include <string_view>

namespace zarn::self_update {

// White space by the Unicode rules removed from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);
std::string ascii_lower(std::string_view text);
// Lower-cases UTF-8 text by the Unicode simple case mapping; ill-formed bytes pass unchanged.
std::string unicode_lower(std::string_view text);

}  // namespace zarn::self_update
