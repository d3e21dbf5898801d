#include "self_update/running_launcher.hpp"

#include "platform/environment.hpp"
#include "self_update/build_stamp.hpp"
#include "self_update/self_update_restart.hpp"

namespace zarn::self_update {

command::RunningLauncher this_launcher() {
  return {platform::current_executable_path, std::string(embedded_stamp_text()),
          started_by_updater()};
}

Result<std::filesystem::path> running_executable_path(const command::RunningLauncher& launcher) {
  auto path = launcher.executable_path();
  if (!path) return fail(path.error().with_context("Failed to get current exe path: "));
  return path;
}

}  // namespace zarn::self_update
