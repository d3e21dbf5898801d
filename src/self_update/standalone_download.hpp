#pragma once

#include <string_view>

#include "command/services.hpp"
#include "common/result.hpp"

namespace zarn::self_update {

inline constexpr std::string_view LAUNCHER_UPDATE_PROGRESS_EVENT = "launcher-update-progress";
inline constexpr int MAX_DOWNLOAD_ATTEMPTS = 3;

// Downloads the published launcher, proves it and stages it with its marker beside the
// running one.
[[nodiscard]] Status download_launcher_update_standalone(const command::Services& services);

// LAUNCHER_UPDATE_CANCEL: asks a running download to stop at its next cancellation point.
void cancel_launcher_update();

}  // namespace zarn::self_update
