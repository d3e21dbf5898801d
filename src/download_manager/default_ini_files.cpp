#include "download_manager/default_ini_files.hpp"

namespace zarn::download_manager {

// Until the game options module lands there is nothing to call: the check goes on as if
// the files had been made.
Status ensure_default_ini_files_for_check(const std::filesystem::path& game_dir) {
  (void)game_dir;
  return {};
}

}  // namespace zarn::download_manager
