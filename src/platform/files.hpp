#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/result.hpp"

namespace zarn::platform {

// The system's text for an error number or an error code, the cause that file errors carry.
std::string errno_text(int error);
std::string error_text(const std::error_code& ec);

// The whole content of a file. Errors here are the system's cause alone, for the caller's prefix.
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path);

// What a path names, links followed, from one look at the file system: nothing that can be
// looked at, a regular file with its length, or something else (a folder, a device).
struct PathFacts {
  enum class Kind { Absent, RegularFile, Other };
  Kind kind = Kind::Absent;
  std::uint64_t size = 0;
};
PathFacts path_facts(const std::filesystem::path& path);
// The same for a path given as the system's own text.
PathFacts native_path_facts(const std::string& path);

// Which file a path names, as the file system tells files apart: the same device and inode is
// the same file, whatever name reached it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`, links followed.
[[nodiscard]] Result<FileIdentity> file_identity(const std::filesystem::path& path);

// The whole content of a file, opened without following a link in its last component and
// refused unless it is `expected` (when given) and at most `max_bytes` long. A file swapped
// for another between a check and the read is therefore never read in its place.
[[nodiscard]] Result<std::string> read_checked_file(const std::filesystem::path& path,
                                                    std::optional<FileIdentity> expected,
                                                    std::uint64_t max_bytes);

// Writes `bytes` as the whole content of `path` as replace_file does, as a new file readable
// and writable by the current user account only. Whatever had the name, a symbolic link or
// another name of a file included, is replaced and never written through.
[[nodiscard]] Status write_private_file(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and moves it over
// `path` in one step: readers and a crash see the old content or the new, never a mix. On a
// failure `path` is untouched and the temporary file removed. A replaced file keeps its
// permission bits, and a symbolic link at `path` stays: the file it points to is replaced.
[[nodiscard]] Status replace_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);

// The same for a file that must not exist yet: true when it was created, false (and nothing
// written) when something of that name already exists.
[[nodiscard]] Result<bool> create_file_if_absent(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

// Deletes what is at `path` when it can, ignoring every failure: a file, a link or an empty
// folder; a file or a link only, leaving any folder alone; or anything with all it contains.
void remove_quietly(const std::filesystem::path& path);
void remove_file_quietly(const std::filesystem::path& path);
void remove_tree_quietly(const std::filesystem::path& path);

// An advisory lock on the file `path`, created when missing, held until dropped. While it is
// held, every other try for it fails, from another process or another opening in this one.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

  // Nothing when someone else holds the lock; an error (the system's cause) when the file
  // cannot be opened. A symbolic link at `path` is refused.
  [[nodiscard]] static Result<std::optional<FileLock>> try_acquire(
      const std::filesystem::path& path);

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// A file written chunk by chunk; closed when dropped. Errors are the system's cause alone, of
// kind Io. It is never reached through a symbolic link and must be a regular file, so a link or
// a device planted at a temporary name cannot redirect the bytes.
class OutputFile {
 public:
  enum class Mode { Truncate, Append };
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile() { (void)close(); }

  [[nodiscard]] static Result<OutputFile> open(const std::filesystem::path& path, Mode mode);
  [[nodiscard]] Status write(std::string_view bytes);
  // Flushes and closes; a failure to flush is reported as a failed write.
  [[nodiscard]] Status close();

 private:
  std::FILE* file_ = nullptr;
};

// A file read from its start in blocks of the caller's size, with no buffer of its own between
// the disk and the caller's; closed when dropped. Errors as above.
class InputFile {
 public:
  InputFile(InputFile&& other) noexcept
      : file_(std::exchange(other.file_, nullptr)), error_(other.error_) {}
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  [[nodiscard]] static Result<InputFile> open(const std::filesystem::path& path);
  // Fills as much of `buffer` as the file has left: 0 at its end.
  [[nodiscard]] Result<std::size_t> read(std::span<char> buffer);

 private:
  explicit InputFile(std::FILE* file) : file_(file) {}
  std::FILE* file_ = nullptr;
  int error_ = 0;  // of a read that failed after it had bytes to give
};

}  // namespace zarn::platform
