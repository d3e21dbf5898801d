#pragma once

#include "common/game_folder.hpp"
#include "common/result.hpp"

namespace zarn::download_manager {

// Makes sure the game's default INI files exist before the folder is checked. The game
// options module owns those files; this is the one place that calls it.
[[nodiscard]] Status ensure_default_ini_files_for_check(const GameFolder& game_folder);

}  // namespace zarn::download_manager
