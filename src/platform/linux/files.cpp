#include "platform/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <expected>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/linux/unique_fd.hpp"
#include "platform/linux/user_links.hpp"
#include "platform/memory.hpp"

namespace zarn::platform {
namespace {

std::unexpected<Error> io_failure(int error) { return fail(ErrorKind::Io, errno_text(error)); }
std::unexpected<Error> errno_failure() { return io_failure(errno); }

std::unexpected<Error> too_large(std::uint64_t max_bytes) {
  return fail(ErrorKind::Io, fmt::format("the file is larger than {} bytes", max_bytes));
}

// The rest of an open file, refused once it would pass `max_bytes`.
Result<std::string> read_to_end(int fd, std::uint64_t max_bytes) {
  std::string content;
  // One allocation of the length the file has now, instead of one per doubling.
  if (struct stat st{}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    content.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), max_bytes)));
    prefer_large_pages(content.data(), content.capacity());
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > max_bytes - content.size()) return too_large(max_bytes);
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

enum class Absence { IsAnError, IsNone };

constexpr std::string_view FOREIGN_LINK = "the path is a symbolic link of another user account";

Result<std::optional<std::string>> read_checked(const std::filesystem::path& named,
                                                std::optional<FileIdentity> expected,
                                                std::uint64_t max_bytes, OtherNames names,
                                                Absence absence, Links links) {
  LinkEnd end{named};
  if (links == Links::OwnFollowed) end = ZARN_TRY(follow_own_links(named));
  const auto& path = end.path;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT && absence == Absence::IsNone) return std::nullopt;
    if (errno == ELOOP) return fail(ErrorKind::Io, "the path is a symbolic link");
    return errno_failure();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_failure();
  // A folder keeps the system's own word for it, which readers have always given.
  if (S_ISDIR(st.st_mode)) return io_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(ErrorKind::Io, "not a regular file");
  if (end.through_link && st.st_uid != ::geteuid())
    return fail(ErrorKind::Io, "the link's target belongs to another user account");
  if (names == OtherNames::Refused && st.st_nlink > 1)
    return fail(ErrorKind::Io, "the file has more than one name");
  FileIdentity seen{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (expected && seen != *expected)
    return fail(ErrorKind::Io, "the file was replaced after it was examined");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes);
  return ZARN_TRY(read_to_end(fd.get(), max_bytes));
}

}  // namespace

Result<LinkEnd> follow_own_links(const std::filesystem::path& path) {
  // As many links as the system itself follows in one path.
  constexpr int MAX_LINKS = 40;
  LinkEnd end{path};
  for (int followed = 0;; ++followed) {
    struct stat st {};
    if (::lstat(end.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return end;
    if (st.st_uid != ::geteuid()) return fail(ErrorKind::Io, std::string(FOREIGN_LINK));
    if (followed == MAX_LINKS) return io_failure(ELOOP);
    std::error_code ec;
    auto target = std::filesystem::read_symlink(end.path, ec);
    if (ec) return fail(ErrorKind::Io, error_text(ec));
    end.path = target.is_absolute() ? target : end.path.parent_path() / target;
    end.through_link = true;
  }
}

Status refuse_foreign_links(const std::filesystem::path& base, const std::filesystem::path& path) {
  auto inside = path.lexically_relative(base);
  if (inside.empty() || *inside.begin() == "..") return {};
  auto at = base;
  for (const auto& name : inside) {
    if (name.empty() || name == ".") continue;
    at /= name;
    struct stat st {};
    // What is not there yet is made by the launcher, never reached through a link.
    if (::lstat(at.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid())
      return fail(ErrorKind::Io,
                  fmt::format("{} is a symbolic link of another user account", at.string()));
  }
  return {};
}

std::string errno_text(int error) { return std::generic_category().message(error); }
std::string error_text(const std::error_code& ec) { return ec.message(); }

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno_failure();
  return read_to_end(fd.get(), std::numeric_limits<std::uint64_t>::max());
}

PathFacts path_facts(const std::filesystem::path& path) { return native_path_facts(path.native()); }

PathFacts native_path_facts(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return {PathFacts::Kind::Other};
  return {PathFacts::Kind::RegularFile, static_cast<std::uint64_t>(st.st_size)};
}

Result<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno_failure();
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<std::string> read_checked_file(const std::filesystem::path& path,
                                      std::optional<FileIdentity> expected, std::uint64_t max_bytes,
                                      OtherNames names) {
  auto content =
      ZARN_TRY(read_checked(path, expected, max_bytes, names, Absence::IsAnError, Links::Refused));
  return std::move(*content);
}

Result<std::optional<std::string>> read_launcher_file(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes, OtherNames names,
                                                      Links links) {
  return read_checked(path, std::nullopt, max_bytes, names, Absence::IsNone, links);
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void remove_file_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  // A folder of that name is not the caller's to delete.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return;
  std::filesystem::remove(path, ec);
}

void remove_tree_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

namespace {

// Opens for writing without following a link at `path`, and only a regular file; without
// waiting on a FIFO, which would block until someone reads it.
Result<int> open_regular_for_writing(const std::filesystem::path& path, int flags) {
  UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | flags, 0666));
  if (fd.get() < 0) return errno_failure();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_failure();
  if (!S_ISREG(st.st_mode)) return fail(ErrorKind::Io, "Not a regular file");
  int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return errno_failure();
  return fd.release();
}

}  // namespace

Result<OutputFile> OutputFile::open(const std::filesystem::path& path, Mode mode) {
  bool append = mode == Mode::Append;
  int fd = ZARN_TRY(open_regular_for_writing(path, append ? O_APPEND : O_TRUNC));
  OutputFile out;
  errno = 0;
  out.file_ = ::fdopen(fd, append ? "ab" : "wb");
  if (out.file_ == nullptr) {
    int error = errno;
    ::close(fd);
    return io_failure(error);
  }
  return out;
}

FileLock::~FileLock() {
  // Closing the last descriptor of the opening lets the lock go.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return errno_failure();
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return errno_failure();
  }
  return std::optional<FileLock>(FileLock(fd.release()));
}

Status OutputFile::write(std::string_view bytes) {
  if (bytes.empty()) return {};
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return errno != 0 ? io_failure(errno) : fail(ErrorKind::Io, "short write");
  return {};
}

Status OutputFile::close() {
  if (file_ == nullptr) return {};
  errno = 0;
  int flushed = std::fflush(file_);
  std::optional<int> error;
  if (flushed != 0) error = errno;
  int closed = std::fclose(file_);
  if (closed != 0 && !error) error = errno;
  file_ = nullptr;
  if (error) return io_failure(*error);
  return {};
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The file's own descriptor, not a stream: a check of many small files pays for every call
// and every allocation a stream adds to each of them.
Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno_failure();
  return InputFile(fd);
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  if (error_ != 0) return io_failure(std::exchange(error_, 0));
  std::size_t filled = 0;
  while (filled < buffer.size() && !at_end_) {
    ssize_t n = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (filled == 0) return errno_failure();
      error_ = errno;  // the bytes come first, the failure with the next read
      break;
    }
    if (n == 0) at_end_ = true;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace zarn::platform
