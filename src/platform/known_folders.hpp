#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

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

// The home folder of the account the process runs as: HOME when it holds an absolute path,
// otherwise the one the system's account records (the password database on Linux) name for
// the account, when absolute; nothing when neither does.
std::optional<std::filesystem::path> account_home();

// Where the web view keeps the pages' local storage and its caches, each LAUNCHER_DATA_FOLDER
// and "webview" inside the per-user data and cache folders (XDG data and cache homes, when
// absolute, or below `home`: ".local/share" and ".cache"). Folders another account could make
// first, such as one below /tmp, are never taken: without a home where one is needed, the
// error says so.
struct WebViewStorage {
  std::filesystem::path data;
  std::filesystem::path cache;
};
[[nodiscard]] Result<WebViewStorage> web_view_storage(
    const std::optional<std::filesystem::path>& home);
// The same below the account's home.
[[nodiscard]] Result<WebViewStorage> web_view_storage();

}  // namespace zarn::platform
