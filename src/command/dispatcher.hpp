#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "command/call.hpp"
#include "command/command.hpp"
#include "command/services.hpp"

namespace zarn::command {

inline constexpr std::string_view REFUSED_WINDOW = "Native launcher commands are unavailable in this window";

// The commands the settings window's page calls; every other call from it is refused.
bool settings_window_may_call(std::string_view name);

// The text the shell answers for a name the dispatcher does not know.
std::string command_not_found(std::string_view name);

// Runs the calls of one table with one set of services. Tasks keep the services alive until
// they have answered, however long they outlive the dispatcher.
class Dispatcher {
 public:
  Dispatcher(std::span<const CommandSpec> table, std::shared_ptr<const Services> services)
      : table_(table), services_(std::move(services)) {}

  // The registered handler. Returns whether the call was consumed; when it was not, the call
  // (with its reply still pending) stays with the caller, which answers "not found".
  bool guard_invoke(CommandCall& call) const;
  bool dispatch(CommandCall& call) const;

  std::span<const CommandSpec> table() const { return table_; }
  const Services& services() const { return *services_; }

 private:
  std::span<const CommandSpec> table_;
  std::shared_ptr<const Services> services_;
};

}  // namespace zarn::command
