#include "platform/file_moves.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace zarn::platform {

Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(std::strerror(errno));
  return {};
}

Status copy_permission_bits(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace zarn::platform
