#pragma once

// Reading and writing the game folder's config.ini as bytes.
//
// Several commands rewrite config.ini (the options commands, the server choice). Each such
// read-modify-write holds the one ConfigIniLock from before it reads the file until the new
// bytes are in place; otherwise two overlapping rewrites each write back what they read and
// one update is lost. Readers that only read need no lock: a write replaces the whole file in
// one step, so they see the old bytes or the new ones. The lock guards only file work on this
// small file; nothing that waits for the network or another process runs under it.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/game_folder.hpp"
#include "common/result.hpp"

namespace zarn::config {

class ConfigIniLock {
 public:
  ConfigIniLock(ConfigIniLock&&) = default;
  ConfigIniLock& operator=(ConfigIniLock&&) = default;

 private:
  friend ConfigIniLock lock_config_ini();
  explicit ConfigIniLock(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
  std::unique_lock<std::mutex> lock_;
};

// Blocks until no other rewrite of a config.ini runs in this process.
[[nodiscard]] ConfigIniLock lock_config_ini();

// `game_folder` as passed, with "config.ini" appended as one more component.
std::filesystem::path config_ini_path(const GameFolder& game_folder);

// The default config.ini is 3 KiB; a player's comments and the keys of other tools fit in this
// many times over.
inline constexpr std::uint64_t MAX_INI_BYTES = 1'048'576;

// The whole file, or std::nullopt when nothing has the name. Only a regular file is read, not
// through a link in its place and never waiting on a FIFO, and only up to MAX_INI_BYTES. The
// error is the system's text or the refusal's (platform::read_launcher_file).
[[nodiscard]] Result<std::optional<std::string>> read_config_ini_bytes(
    const std::filesystem::path& path);

// Replaces the file (or creates it) with `bytes` in one step. The error is the system's text.
[[nodiscard]] Status write_config_ini(const ConfigIniLock& held, const std::filesystem::path& path,
                                      std::string_view bytes);

// Creates an INI file with `bytes` in one step unless a file of that name exists: true when it
// was created, false when it already existed. The error is the system's text.
[[nodiscard]] Result<bool> create_ini_file(const std::filesystem::path& path,
                                           std::string_view bytes);

}  // namespace zarn::config
