#include "download_manager/default_ini_files.hpp"

#include "config/default_ini_files.hpp"

namespace zarn::download_manager {

Status ensure_default_ini_files_for_check(const GameFolder& game_folder) {
  return config::ensure_default_ini_files(game_folder);
}

}  // namespace zarn::download_manager
