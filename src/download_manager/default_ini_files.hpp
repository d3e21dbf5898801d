#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace zarn::download_manager {

// Makes sure the game's default INI files exist before the folder is checked. The game
// options module owns those files; this is the one place that calls it.
[[nodiscard]] Status ensure_default_ini_files_for_check(const std::filesystem::path& game_dir);

}  // namespace zarn::download_manager
