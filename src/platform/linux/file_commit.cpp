#include "platform/file_commit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace zarn::platform {
namespace {

std::unexpected<std::error_code> os_error(int code = errno) {
  return std::unexpected(std::error_code(code, std::generic_category()));
}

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

std::filesystem::path resolve_link(const std::filesystem::path& target) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(target, ec)) return target;
  auto real = std::filesystem::canonical(target, ec);
  return ec ? target : real;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Opens a fresh file beside the target. The name is unique within this process and refused by
// O_EXCL when another process happens to hold it, so it never opens someone else's file.
std::expected<std::pair<int, std::filesystem::path>, std::error_code> open_fresh(
    const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)) + ".tmp";
    auto path = folder_of(target) / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, path};
    if (errno != EEXIST) return os_error();
  }
  return os_error(EEXIST);
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> publish(const std::filesystem::path& fresh,
                                             const std::filesystem::path& target, CommitMode mode) {
  if (mode == CommitMode::Replace) {
    if (::rename(fresh.c_str(), target.c_str()) != 0) return os_error();
    return {};
  }
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  if (errno != EINVAL && errno != ENOSYS) return os_error();
  // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
  if (::link(fresh.c_str(), target.c_str()) != 0) return os_error();
  ::unlink(fresh.c_str());
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::error_code> commit_file(const std::filesystem::path& target,
                                                 std::string_view bytes, CommitMode mode) {
  const auto real = mode == CommitMode::Replace ? resolve_link(target) : target;
  auto fresh = open_fresh(real);
  if (!fresh) return std::unexpected(fresh.error());
  Fd fd(fresh->first);
  const auto& fresh_path = fresh->second;

  auto result = [&]() -> std::expected<void, std::error_code> {
    struct stat old {};
    if (mode == CommitMode::Replace && ::stat(real.c_str(), &old) == 0 &&
        ::fchmod(fd.get(), old.st_mode & 07777) != 0)
      return os_error();
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (::fsync(fd.get()) != 0) return os_error();
    if (::close(fd.release()) != 0) return os_error();
    return publish(fresh_path, real, mode);
  }();
  if (!result) {
    ::unlink(fresh_path.c_str());
    return result;
  }
  sync_folder(folder_of(real));
  return {};
}

}  // namespace zarn::platform
