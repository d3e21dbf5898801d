#include "platform/file_moves.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarn::platform {

Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(std::strerror(errno));
  return {};
}

Result<SetAside> set_aside(const std::filesystem::path& file, const std::filesystem::path& aside) {
  if (::link(file.c_str(), aside.c_str()) == 0) return SetAside::Linked;
  if (std::rename(file.c_str(), aside.c_str()) != 0) return fail(std::strerror(errno));
  return SetAside::Moved;
}

Status copy_permission_bits(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace zarn::platform
