#pragma once

#include <span>

#include "command/command.hpp"

namespace zarn::command {

// The launcher's 63 commands in table order.
std::span<const CommandSpec> command_table();

}  // namespace zarn::command
