#pragma once

#include <memory>

#include "command/call.hpp"
#include "command/dispatcher.hpp"
#include "command/services.hpp"

namespace zarn::test {

// The launcher's own services, for a test to change before it hands them in.
std::shared_ptr<command::Services> launcher_services_copy();

// The services that calls through `guard_invoke` get from now on; nullptr puts the launcher's
// own back.
void use_services(std::shared_ptr<const command::Services> services);
std::shared_ptr<const command::Services> current_services();

// The launcher's command table behind its guard, with the current services.
bool guard_invoke(command::CommandCall& call);

}  // namespace zarn::test
