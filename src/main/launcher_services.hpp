#pragma once

#include <memory>

#include "command/services.hpp"

namespace zarn {

// The services of the shipped launcher: the build settings' mirrors and web service, the
// system's clock, certificate store, processes, picker and windows, and the running program
// itself. Built after start-up has read the updater's restart record.
std::shared_ptr<const command::Services> launcher_services();

}  // namespace zarn
