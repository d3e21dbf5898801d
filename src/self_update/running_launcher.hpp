#pragma once

#include <filesystem>

#include "command/services.hpp"
#include "common/result.hpp"

namespace zarn::self_update {

// The launcher this code runs in: its executable, the stamp it was built with and whether its
// updater started this launch (the SELF_UPDATE_RESTART record, so it is read after start-up
// has set that).
command::RunningLauncher this_launcher();

// The running launcher's executable, with the error text the self-update commands reply.
[[nodiscard]] Result<std::filesystem::path> running_executable_path(
    const command::RunningLauncher& launcher);

}  // namespace zarn::self_update
