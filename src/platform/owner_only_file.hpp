#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace zarn::platform {

// A new file that only the current user account may read or write from its first byte: it is
// created with those rights, never widened afterwards, and never reached through a link.
class OwnerOnlyFile {
 public:
  OwnerOnlyFile(OwnerOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnerOnlyFile& operator=(OwnerOnlyFile&&) = delete;
  ~OwnerOnlyFile();

  // Fails when anything of that name exists already. The error is the system's cause.
  [[nodiscard]] static Result<OwnerOnlyFile> create(const std::filesystem::path& path);
  // Errors are the system's cause.
  [[nodiscard]] Status write_all(std::string_view bytes);
  // Flushes what was written to the disk.
  [[nodiscard]] Status sync();
  [[nodiscard]] Status write_all_and_sync(std::string_view bytes) {
    ZARN_TRY_VOID(write_all(bytes));
    return sync();
  }

 private:
  explicit OwnerOnlyFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// True when the file belongs to the current user account and nobody else has any right to it.
[[nodiscard]] Result<bool> is_owner_only(const std::filesystem::path& path);

}  // namespace zarn::platform
