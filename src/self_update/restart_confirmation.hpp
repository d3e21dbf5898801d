#pragma once

#include <chrono>
#include <filesystem>

#include "self_update/self_update_restart.hpp"

namespace zarn::self_update {

inline constexpr std::chrono::milliseconds OLD_LAUNCHER_WAIT{15000};

// At the start of a launch that the updater started: lets the old launcher end, checks that
// the expected build is the one running, prints and records the outcome, and on failure
// leaves the notice for the front end.
void confirm_self_update_restart(const SelfUpdateRestart& record,
                                 const std::filesystem::path& executable);

}  // namespace zarn::self_update
