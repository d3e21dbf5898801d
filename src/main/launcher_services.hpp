#pragma once

#include <memory>

#include "command/services.hpp"

namespace zarn {

// The services of the shipped launcher: the build settings' mirrors, web service and trusted
// certificate authorities (the system's store unless they name a file), the system's clock,
// processes, picker and windows, and the running program itself. Built after start-up has read the updater's restart record.
std::shared_ptr<const command::Services> launcher_services();

}  // namespace zarn
