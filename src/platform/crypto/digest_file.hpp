#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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

// SHA-1 of a file taken while it is written, on a thread beside the writer (one thread serves
// every digest): the bytes the file held before are read from the disk once, then every block
// the writer hands over is hashed behind it. Memory stays bounded: a writer that runs more than a few MiB ahead hashes
// a block itself.
class StreamedSha1 {
 public:
  // Starts with the first `prefix` bytes of `file`, read on the hashing thread.
  [[nodiscard]] static StreamedSha1 start(std::filesystem::path file, std::uint64_t prefix);
  StreamedSha1(StreamedSha1&&) noexcept;
  StreamedSha1& operator=(StreamedSha1&&) noexcept;
  ~StreamedSha1();  // an unfinished hash is abandoned; nothing waits for it

  // Copies `bytes` for the hash, after everything handed over before.
  void add(std::string_view bytes);
  // Waits for the hash of the prefix and of every block: its 40 hexadecimal digits, or none
  // when the prefix could not be read whole, so the caller reads the file back instead.
  [[nodiscard]] std::optional<std::string> finish();

  struct State;

 private:
  explicit StreamedSha1(std::shared_ptr<State> state);
  void post();
  void hand_over();

  std::shared_ptr<State> state_;
  std::string filling_;     // bytes gathered for the next block
  std::uint64_t added_ = 0;  // bytes given to add()
};

}  // namespace zarn::digest
