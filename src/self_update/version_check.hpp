#pragma once

#include <string>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::self_update {

// The normalised SHA-1 of a launcher build that is due, or the empty text.
[[nodiscard]] Result<std::string> check_launcher_update_available(
    const command::Services& services);

// LauncherVersionInfo: the running and the published SHA-1 and whether an update is due.
[[nodiscard]] Result<Json> get_launcher_version_info(const command::Services& services);

// LauncherSelfUpdateCheck: what the front end should do about self-update at start-up.
Json launcher_self_update_check(const command::Services& services);

}  // namespace zarn::self_update
