#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zarn::platform {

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
