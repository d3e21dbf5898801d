#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace zarn::download_manager {

inline constexpr std::size_t VERIFY_BLOCK = 1 << 20;
inline constexpr std::size_t CHECKED_BLOCK = 64 * 1024;

struct HashFailure {
  enum class Stage { Open, Read } stage;
  std::string cause;  // the system's error text
};

// SHA-1 of a whole file as 40 lower-case hexadecimal digits, read once in blocks of
// `block` bytes through one buffer.
[[nodiscard]] std::expected<std::string, HashFailure> sha1_of_file(
    const std::filesystem::path& file, std::size_t block);

// The two shared forms with their own failure texts: 1 MiB blocks and 64 KiB blocks.
[[nodiscard]] Result<std::string> sha1_file_hex(const std::filesystem::path& file);
[[nodiscard]] Result<std::string> hash_file_checked(const std::filesystem::path& file);

}  // namespace zarn::download_manager
