#include "platform/text.hpp"

#include "common/unicode_text.hpp"

namespace zarn::platform {

// Linux paths are bytes; the launcher treats them as UTF-8.
std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  return text::utf8_lossy(path.native());
}

}  // namespace zarn::platform
