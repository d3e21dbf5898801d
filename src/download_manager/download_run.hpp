#pragma once

#include <vector>

#include "command/services.hpp"
#include "common/game_folder.hpp"
#include "common/result.hpp"
#include "download_manager/manifest.hpp"

namespace zarn::download_manager {

// The body of `download_files`: resets the shared download state, then fetches each entry in
// order, whole or in parts, and ends at the first failing file. Every way out but a cancel
// leaves the status at "completed" or "error", so a failed run never looks like a running one.
[[nodiscard]] Status download_game_files(const command::Services& services,
                                         const GameFolder& game_folder,
                                         const std::vector<GameFile>& files);

// The body of `download_zarn_exe`: the chosen client's executable from a freshly fetched
// manifest, downloaded whatever the installed copy looks like. Leaves the status alone.
[[nodiscard]] Status download_client_executable(const command::Services& services,
                                                const GameFolder& game_folder);

}  // namespace zarn::download_manager
