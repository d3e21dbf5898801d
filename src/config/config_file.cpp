#include "config/config_file.hpp"

#include <cstdint>

#include "platform/files.hpp"

namespace zarn::config {
namespace {

std::mutex& config_ini_mutex() {
  static auto* mutex = new std::mutex;  // never destroyed: tasks may still run at exit
  return *mutex;
}

}  // namespace

ConfigIniLock lock_config_ini() { return ConfigIniLock(std::unique_lock(config_ini_mutex())); }

std::filesystem::path config_ini_path(const GameFolder& game_folder) {
  return game_folder / "config.ini";
}

Result<std::optional<std::string>> read_config_ini_bytes(const std::filesystem::path& path) {
  // A save replaces the player's link with a plain file, but reading through it is harmless.
  return platform::read_launcher_file(path, MAX_INI_BYTES, platform::OtherNames::Allowed,
                                      platform::Links::OwnFollowed);
}

Status write_config_ini(const ConfigIniLock&, const std::filesystem::path& path,
                        std::string_view bytes) {
  return platform::replace_file(path, platform::text_bytes(bytes));
}

Result<bool> create_ini_file(const std::filesystem::path& path, std::string_view bytes) {
  return platform::create_file_if_absent(path, platform::text_bytes(bytes));
}

}  // namespace zarn::config
