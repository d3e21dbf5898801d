#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "platform/linux/spawn_program.hpp"
#include "platform/processes.hpp"

extern char** environ;

namespace zarn::platform {

Result<std::uint32_t> start_detached_process(const DetachedProcess& process) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& v : process.added_environment) env[v.name] = v.value;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<std::string> args_text{process.program.string()};
  args_text.insert(args_text.end(), process.arguments.begin(), process.arguments.end());
  auto started = spawn_program(std::move(args_text), std::move(env_text), process.working_folder);
  if (!started) return fail(started.error());
  pid_t pid = *started;
  // Nobody waits for the started program; this thread only collects its exit status.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<std::uint32_t>(pid);
}

bool wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (rc < 0 && errno == EINTR);
  ::close(fd);
  return true;
}

}  // namespace zarn::platform
