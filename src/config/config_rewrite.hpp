#pragma once

// Rewriting an existing config.ini: the launcher changes the values of the keys it owns where
// they stand and keeps every other line, the byte-order mark, the line ends and the encoding.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/config_file.hpp"
#include "config/game_config.hpp"

namespace zarn::config {

// The decoded text (a leading U+FEFF included) with every option of `config` written into its
// known sections; missing keys go to the end of their section, missing sections to the end.
std::string rewrite_config_text(std::string_view text, const GameConfig& config);

// The new bytes of a file holding `bytes`: a blank file gets the default text of `config`,
// UTF-16 is refused, any other file is rewritten in the encoding it was read in.
[[nodiscard]] Result<std::string> rewrite_config_bytes(std::string_view bytes,
                                                       const GameConfig& config);

// `ServerSelection` and `ServerListVersion` written into the `general` section of a decoded
// text (or where they stand above the first header). Never fails.
std::string save_server_selection(std::string_view text, std::uint32_t selection,
                                  std::uint32_t list_version);

// Refuses option texts that would start a new line in config.ini or cut it short.
[[nodiscard]] Status check_option_texts(const GameConfig& config);

// Writes `config` into the file at `path`, creating it when it is missing. Takes the config.ini
// lock for the whole read and write.
[[nodiscard]] Status save_game_config(const std::filesystem::path& path, const GameConfig& config);
// The same for a caller that already holds the lock over a larger read-modify-write.
[[nodiscard]] Status save_game_config(const ConfigIniLock& held, const std::filesystem::path& path,
                                      const GameConfig& config);

}  // namespace zarn::config
