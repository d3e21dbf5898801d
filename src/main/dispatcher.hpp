#pragma once

#include <span>
#include <string_view>

#include "main/command_call.hpp"
#include "main/command_table.hpp"

namespace zarn::command {

inline constexpr std::string_view REFUSED_WINDOW = "Native launcher commands are unavailable in this window";

// The registered handler. Returns whether the call was consumed; when it was not, the call
// (with its reply still pending) stays with the caller, which answers "not found".
bool guard_invoke(CommandCall& call);

bool dispatch_command(CommandCall& call);

// The same dispatch over any table; the launcher always uses command_table().
bool dispatch_in(std::span<const CommandSpec> table, CommandCall& call);

// The commands the settings window's page calls; every other call from it is refused.
bool settings_window_may_call(std::string_view name);

// The text the shell answers for a name the dispatcher does not know.
std::string command_not_found(std::string_view name);

}  // namespace zarn::command
