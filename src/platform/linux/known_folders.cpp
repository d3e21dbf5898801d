#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/environment.hpp"

namespace zarn::platform {
namespace {

// XDG base directories must be absolute; a relative or empty value is ignored.
std::optional<std::filesystem::path> absolute_env(std::string_view name) {
  auto value = get_env(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The home folder the password database names for the account, when absolute.
std::optional<std::filesystem::path> password_database_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    std::filesystem::path home(found->pw_dir);
    if (!home.is_absolute()) return std::nullopt;
    return home;
  }
}

// An XDG base directory, or `below` inside the home; nothing without either.
std::optional<std::filesystem::path> base_folder(std::string_view variable,
                                                 const std::optional<std::filesystem::path>& home,
                                                 std::string_view below) {
  if (auto xdg = absolute_env(variable)) return xdg;
  if (!home) return std::nullopt;
  return *home / below;
}

}  // namespace

std::optional<std::filesystem::path> account_home() {
  if (auto home = absolute_env("HOME")) return home;
  return password_database_home();
}

Result<WebViewStorage> web_view_storage(const std::optional<std::filesystem::path>& home) {
  auto data = base_folder("XDG_DATA_HOME", home, ".local/share");
  auto cache = base_folder("XDG_CACHE_HOME", home, ".cache");
  if (!data || !cache)
    return fail(
        "the web view has no folder of its own to keep its storage in: HOME is not an absolute "
        "path and the password database names no home folder for this account; set HOME to "
        "the account's home folder");
  return WebViewStorage{*data / LAUNCHER_DATA_FOLDER / "webview",
                        *cache / LAUNCHER_DATA_FOLDER / "webview"};
}

Result<WebViewStorage> web_view_storage() { return web_view_storage(account_home()); }

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  const bool roaming = folder == KnownFolder::RoamingAppData;
  if (auto xdg = absolute_env(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME")) return xdg;
  auto home = absolute_env("HOME");
  if (!home) return std::nullopt;
  return roaming ? *home / ".config" : *home / ".local" / "share";
}

std::optional<std::filesystem::path> launcher_data_folder(KnownFolder folder) {
  auto base = known_folder(folder);
  if (!base) return std::nullopt;
  return *base / LAUNCHER_DATA_FOLDER;
}

}  // namespace zarn::platform
