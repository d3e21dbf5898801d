#include "platform/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

namespace zarn::platform {
namespace {

std::string errno_text(int error) {
  return std::error_code(error, std::system_category()).message();
}
std::unexpected<std::string> errno_failure() { return fail(errno_text(errno)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno_failure();
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Status write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd.get() < 0) return errno_failure();
  if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) return errno_failure();
  ZARN_TRY_VOID(write_all(fd.get(), bytes));
  if (::close(fd.release()) != 0) return errno_failure();
  return {};
}

Status replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  static std::atomic<unsigned> counter{0};
  auto temp = path;
  temp += fmt::format(".{}-{}.tmp", ::getpid(), counter++);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno_failure();
  auto written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = errno_failure();
  if (written && ::close(fd.release()) != 0) written = errno_failure();
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = errno_failure();
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace zarn::platform
