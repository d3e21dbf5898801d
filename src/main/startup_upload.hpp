#pragma once

#include <memory>

#include "command/services.hpp"

namespace zarn {

// Starts the one background task of start-up: a crash-report upload run with no token, no user
// id and no game folder. Nobody waits for it; its result is dropped.
void upload_crash_reports_at_startup(std::shared_ptr<const command::Services> services);

}  // namespace zarn
