#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zarn::platform {

// A process opened for watching; closing it never ends the process.
class WatchedProcess {
 public:
  virtual ~WatchedProcess() = default;
  // Waits without time-out until the process has ended. The exit code is absent when the
  // system does not tell it (a process the launcher did not start itself, on Linux).
  [[nodiscard]] virtual Result<std::optional<std::uint32_t>> wait_for_exit() = 0;
};

// The error is the system's cause.
[[nodiscard]] Result<std::unique_ptr<WatchedProcess>> open_process_for_watch(std::uint32_t pid);

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  std::string name;  // executable name, UTF-8
};

// Every process the system shows, in the system's own order.
[[nodiscard]] Result<std::vector<ProcessEntry>> list_processes();

// Names the calling thread for debuggers and process lists; the system may shorten the name.
void set_current_thread_name(std::string_view name);

struct EnvironmentVariable {
  std::string name;
  std::string value;
};

// A program to start on its own: by absolute path, never through a shell. It gets this
// process's environment with `added_environment` set on top, and inherits the standard handles.
struct DetachedProcess {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path working_folder;
  std::vector<EnvironmentVariable> added_environment;
};

// Starts the process and does not wait for it; gives its process id, or the system's error.
[[nodiscard]] Result<std::uint32_t> start_detached_process(const DetachedProcess& process);

// Waits until the process ends or `limit` has passed. False when the process cannot be
// watched (it has ended already, or access is refused); true otherwise, however the wait ended.
bool wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit);

}  // namespace zarn::platform
