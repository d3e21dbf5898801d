#pragma once

// A program the launcher keeps under its control: started in a process group of its own that
// ends with the launcher, and stopped with everything it started.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zarn::platform {

// Program by absolute path and its arguments; never through a shell. The child gets this
// process's environment and working folder, and the null device for all three standard streams.
struct ChildProgram {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
  std::optional<std::uint32_t> exit_code;
  int signal = 0;
};

// "exit code: N" (in hexadecimal after "0x" when the highest bit is set), or "signal N".
std::string child_exit_text(const ChildExit& exit);

class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the group and collects the child when it still runs.
  ~ChildProcess();

  // The error is the system's cause. The child leads a new process group and is killed when
  // the launcher ends, so it never outlives it.
  [[nodiscard]] static Result<ChildProcess> start(const ChildProgram& program);

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Without waiting: how it ended, or nothing while it runs. The error is the system's cause.
  [[nodiscard]] Result<std::optional<ChildExit>> try_wait();
  // Kills every process of the group and waits for the child, without a time limit.
  void kill_and_wait();

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  int pid_ = -1;
  std::optional<ChildExit> exit_;
};

}  // namespace zarn::platform
