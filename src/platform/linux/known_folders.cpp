#include "platform/known_folders.hpp"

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

}  // namespace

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
