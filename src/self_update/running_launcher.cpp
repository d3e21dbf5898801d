#include "self_update/running_launcher.hpp"

#include <mutex>

#include "self_update/self_update_restart.hpp"
#include "platform/environment.hpp"

namespace zarn::self_update {
namespace {

#ifdef ZARN_TEST_BUILD
std::mutex g_lock;
std::optional<std::filesystem::path> g_executable;
std::optional<bool> g_restarted;
#endif

}  // namespace

Result<std::filesystem::path> running_executable_path() {
#ifdef ZARN_TEST_BUILD
  {
    std::lock_guard lock(g_lock);
    if (g_executable) return *g_executable;
  }
#endif
  auto path = platform::current_executable_path();
  if (!path) return fail("Failed to get current exe path: " + path.error());
  return path;
}

bool restarted_this_launch() {
#ifdef ZARN_TEST_BUILD
  {
    std::lock_guard lock(g_lock);
    if (g_restarted) return *g_restarted;
  }
#endif
  return started_by_updater();
}

#ifdef ZARN_TEST_BUILD
namespace testing {
void use_executable_path(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(g_lock);
  g_executable = std::move(path);
}
void use_restarted(std::optional<bool> restarted) {
  std::lock_guard lock(g_lock);
  g_restarted = restarted;
}
}  // namespace testing
#endif

}  // namespace zarn::self_update
