#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::platform {

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8; every ill-formed sequence becomes one U+FFFD instead of failing.
std::string utf8_lossy(std::string_view bytes);

// The path as UTF-8 text; what does not map to Unicode is replaced by U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace zarn::platform
