#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zarn::digest {

// How a file is read for its digest, and what the error says before the system's cause when
// the file cannot be opened or read.
struct FileHashing {
  std::size_t block;
  std::string_view open_failed;
  std::string_view read_failed;
};

inline constexpr std::size_t LARGE_BLOCK = 1 << 20;
inline constexpr std::size_t SMALL_BLOCK = 64 * 1024;

// The two shared forms: 1 MiB blocks, and 64 KiB blocks for the checked pieces of a file.
inline constexpr FileHashing FILE_HASHING{
    LARGE_BLOCK, "Failed to open file for hashing: ", "Failed to read file for hashing: "};
inline constexpr FileHashing CHECKED_HASHING{
    SMALL_BLOCK, "Failed to open file for hashing: ", "Failed to hash file: "};

// SHA-1 of a whole file as 40 lower-case hexadecimal digits, read once in blocks through one
// buffer. The error, of kind Io, is the step's text followed by the system's cause.
[[nodiscard]] Result<std::string> sha1_of_file(const std::filesystem::path& file,
                                               const FileHashing& how);

[[nodiscard]] inline Result<std::string> sha1_file_hex(const std::filesystem::path& file) {
  return sha1_of_file(file, FILE_HASHING);
}
[[nodiscard]] inline Result<std::string> hash_file_checked(const std::filesystem::path& file) {
  return sha1_of_file(file, CHECKED_HASHING);
}

}  // namespace zarn::digest
