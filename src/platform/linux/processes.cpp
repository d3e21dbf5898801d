#include "platform/processes.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarn::platform {
namespace {

// P_PIDFD of waitid, not named by every C library's headers.
constexpr idtype_t WAIT_BY_PIDFD = static_cast<idtype_t>(3);

class PidfdProcess final : public WatchedProcess {
 public:
  explicit PidfdProcess(int fd) : fd_(fd) {}
  ~PidfdProcess() override { ::close(fd_); }
  PidfdProcess(const PidfdProcess&) = delete;
  PidfdProcess& operator=(const PidfdProcess&) = delete;

  Result<std::optional<std::uint32_t>> wait_for_exit() override {
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(WAIT_BY_PIDFD, static_cast<id_t>(fd_), &info, WEXITED);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      // A process ended by a signal reports 128 plus the signal, as shells do.
      auto status = static_cast<std::uint32_t>(info.si_status);
      return info.si_code == CLD_EXITED ? status : 128 + status;
    }
    if (errno != ECHILD) return fail(std::strerror(errno));
    // Not a child of ours: the descriptor turns readable when it ends, the code stays unknown.
    pollfd watch{fd_, POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0) {
      if (errno != EINTR) return fail(std::strerror(errno));
    }
    return std::optional<std::uint32_t>{};
  }

 private:
  int fd_;
};

std::optional<ProcessEntry> read_entry(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto stat = buffer.str();
  auto open = stat.find('(');
  auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  // After the name: one blank, the state letter, one blank, the parent's id.
  std::uint32_t parent = 0;
  if (close + 4 >= stat.size()) return std::nullopt;
  const char* first = stat.data() + close + 4;
  auto [end, ec] = std::from_chars(first, stat.data() + stat.size(), parent);
  if (ec != std::errc{}) return std::nullopt;
  return ProcessEntry{pid, parent, stat.substr(open + 1, close - open - 1)};
}

}  // namespace

Result<std::unique_ptr<WatchedProcess>> open_process_for_watch(std::uint32_t pid) {
  if (pid == 0 || pid > 0x7fffffffu) return fail(std::strerror(ESRCH));
  long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return fail(std::strerror(errno));
  return std::unique_ptr<WatchedProcess>(new PidfdProcess(static_cast<int>(fd)));
}

Result<std::vector<ProcessEntry>> list_processes() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec);
  if (ec) return fail(ec.message());
  std::vector<ProcessEntry> entries;
  for (const auto& dir : it) {
    auto name = dir.path().filename().string();
    std::uint32_t pid = 0;
    auto [end, parse] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parse != std::errc{} || end != name.data() + name.size()) continue;
    // A process that ended during the walk is simply not listed.
    if (auto entry = read_entry(pid)) entries.push_back(std::move(*entry));
  }
  return entries;
}

void set_current_thread_name(std::string_view name) {
  std::string shortened(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

}  // namespace zarn::platform
