#include "platform/system_paths.hpp"

#include "platform/environment.hpp"

namespace zarn::platform {

std::filesystem::path directx9_library_path() {
  std::filesystem::path prefix;
  if (auto chosen = get_env("WINEPREFIX"); chosen && !chosen->empty()) {
    prefix = *chosen;
  } else {
    prefix = std::filesystem::path(get_env("HOME").value_or("")) / ".wine";
  }
  return prefix / "drive_c" / "windows" / "system32" / "d3d9.dll";
}

}  // namespace zarn::platform
