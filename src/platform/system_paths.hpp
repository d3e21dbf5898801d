#pragma once

#include <filesystem>

namespace zarn::platform {

// Where the DirectX 9 runtime library lives: the Windows system folder, or on Linux the system
// folder of the Wine prefix the game would run in.
std::filesystem::path directx9_library_path();

}  // namespace zarn::platform
