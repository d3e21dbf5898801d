#include "platform/owner_only_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"

namespace zarn::platform {

OwnerOnlyFile::~OwnerOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OwnerOnlyFile> OwnerOnlyFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(ErrorKind::Io, errno_text(errno));
  // The umask can only narrow 0600, but a mode set explicitly leaves no doubt.
  if (::fchmod(fd, 0600) != 0) {
    int error = errno;
    ::close(fd);
    return fail(ErrorKind::Io, errno_text(error));
  }
  return OwnerOnlyFile(fd);
}

Status OwnerOnlyFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ErrorKind::Io, errno_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status OwnerOnlyFile::sync() {
  if (::fsync(fd_) != 0) return fail(ErrorKind::Io, errno_text(errno));
  return {};
}

Result<bool> is_owner_only(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(ErrorKind::Io, errno_text(errno));
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace zarn::platform
