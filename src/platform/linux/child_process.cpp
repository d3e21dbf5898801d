#include "platform/child_process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/files.hpp"

namespace zarn::platform {
namespace {

ChildExit exit_of(int status) {
  if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
  return {static_cast<std::uint32_t>(WEXITSTATUS(status)), 0};
}

// Runs in the forked child: only calls that are safe between fork and exec.
[[noreturn]] void become_child(const char* program, char* const* argv, pid_t parent) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) ::_exit(127);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  ::execv(program, argv);
  ::_exit(127);
}

// The parent-death signal follows the thread that forked, not the process, and worker threads
// retire after a quiet spell. Children are therefore forked by one thread that lives as long
// as the launcher, so they end with the launcher and never earlier.
class ForkingThread {
 public:
  ForkingThread() {
    std::thread([this] { serve(); }).detach();
  }
  pid_t fork_child(const char* program, char* const* argv) {
    std::packaged_task<pid_t()> job([&] {
      pid_t parent = ::getpid();
      pid_t pid = ::fork();
      if (pid == 0) become_child(program, argv, parent);
      return pid < 0 ? -errno : pid;
    });
    auto result = job.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  [[noreturn]] void serve() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<pid_t()>> jobs_;
};

ForkingThread& forking_thread() {
  static auto* thread = new ForkingThread();
  return *thread;
}

}  // namespace

std::string child_exit_text(const ChildExit& exit) {
  if (!exit.exit_code) return fmt::format("signal {}", exit.signal);
  if ((*exit.exit_code & 0x80000000U) != 0)
    return fmt::format("exit code: 0x{:x}", *exit.exit_code);
  return fmt::format("exit code: {}", *exit.exit_code);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_(std::move(other.exit_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill_and_wait();
    pid_ = std::exchange(other.pid_, -1);
    exit_ = std::move(other.exit_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_and_wait(); }

Result<ChildProcess> ChildProcess::start(const ChildProgram& child) {
  if (!child.program.is_absolute()) return fail("the program path is not absolute");
  std::string program = child.program.string();
  std::vector<std::string> args{program};
  args.insert(args.end(), child.arguments.begin(), child.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::access(program.c_str(), X_OK) != 0) return fail(errno_text(errno));

  pid_t pid = forking_thread().fork_child(program.c_str(), argv.data());
  if (pid < 0) return fail(errno_text(-pid));
  // Set the group from this side as well, so a kill right after the start reaches it.
  ::setpgid(pid, pid);
  return ChildProcess(pid);
}

Result<std::optional<ChildExit>> ChildProcess::try_wait() {
  if (exit_) return exit_;
  if (pid_ < 0) return fail("the process was not started");
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail(errno_text(errno));
  if (rc == 0) return std::optional<ChildExit>{};
  exit_ = exit_of(status);
  // The group may still hold processes the child started.
  ::kill(-pid_, SIGKILL);
  return exit_;
}

void ChildProcess::kill_and_wait() {
  if (pid_ < 0) return;
  if (!exit_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t rc;
    do {
      rc = ::waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc == pid_) exit_ = exit_of(status);
  }
  pid_ = -1;
}

}  // namespace zarn::platform
