#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zarn::platform {

enum class KnownFolder {
  RoamingAppData,  // settings that follow the user (XDG config home on Linux)
  LocalAppData,    // data kept on this machine only (XDG data home on Linux)
};

// The folder every launcher file of one kind lives in, inside the known folder.
inline constexpr std::string_view LAUNCHER_DATA_FOLDER = "ZarnLauncher";

// The per-user folder, or nothing when the system cannot say where it is.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// known_folder(folder) joined with LAUNCHER_DATA_FOLDER; neither is created here.
std::optional<std::filesystem::path> launcher_data_folder(KnownFolder folder);

}  // namespace zarn::platform
