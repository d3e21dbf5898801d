#include "download_manager/default_ini_files.hpp"

#include "config/default_ini_files.hpp"

namespace zarn::download_manager {

Status ensure_default_ini_files_for_check(const std::filesystem::path& game_dir) {
  return config::ensure_default_ini_files(game_dir);
}

}  // namespace zarn::download_manager
