#include "platform/file_moves.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.hpp"

namespace zarn::platform {
namespace {

std::unexpected<Error> move_failure() { return fail(ErrorKind::Io, errno_text(errno)); }

}  // namespace

Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return move_failure();
  return {};
}

Result<SetAside> set_aside(const std::filesystem::path& file, const std::filesystem::path& aside) {
  if (::link(file.c_str(), aside.c_str()) == 0) return SetAside::Linked;
  if (std::rename(file.c_str(), aside.c_str()) != 0) return move_failure();
  return SetAside::Moved;
}

Status copy_permission_bits(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return move_failure();
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return move_failure();
  return {};
}

}  // namespace zarn::platform
