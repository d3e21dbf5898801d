#pragma once

// The three INI files the game client reads from its folder, created with default contents
// when missing; an existing file is never changed.

#include <filesystem>
#include <string_view>

#include "common/game_folder.hpp"
#include "common/result.hpp"

namespace zarn::config {

std::string_view default_chat_config_ini();
std::string_view default_map_rendering_settings_ini();

// Creates config.ini, chat_config.ini and map_rendering_settings.ini in that order when each
// is missing, printing "Created default <name>" for each one created. The first failure ends
// the call ("Failed to create <name>: " and the system's text).
[[nodiscard]] Status ensure_default_ini_files(const GameFolder& game_folder);

}  // namespace zarn::config
