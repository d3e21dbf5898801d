#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::platform {

// The path as UTF-8 text; what does not map to Unicode is replaced by U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace zarn::platform
