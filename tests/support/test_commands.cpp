#include "support/test_commands.hpp"

#include <mutex>

#include "main/command_table.hpp"
#include "main/launcher_services.hpp"

namespace zarn::test {
namespace {

std::mutex g_mutex;
std::shared_ptr<const command::Services> g_services;

}  // namespace

std::shared_ptr<command::Services> launcher_services_copy() {
  return std::make_shared<command::Services>(*launcher_services());
}

void use_services(std::shared_ptr<const command::Services> services) {
  std::lock_guard lock(g_mutex);
  g_services = std::move(services);
}

std::shared_ptr<const command::Services> current_services() {
  std::lock_guard lock(g_mutex);
  if (!g_services) g_services = launcher_services();
  return g_services;
}

bool guard_invoke(command::CommandCall& call) {
  return command::Dispatcher(command::command_table(), current_services()).guard_invoke(call);
}

}  // namespace zarn::test
