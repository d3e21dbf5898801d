#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/unicode_text.hpp"

namespace zarn::platform {

using text::is_valid_utf8;
using text::utf8_lossy;

// The path as UTF-8 text; what does not map to Unicode is replaced by U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace zarn::platform
