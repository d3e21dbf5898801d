#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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

// Whether a file that is read may have a name besides the one it was reached by (a hard link).
enum class OtherNames { Allowed, Refused };

// Whether a link at a file's last name is taken. A link another account owns is never
// followed, the kernel's rule for links in shared folders: one of the user's own is the
// user's choice (a settings file kept by a dotfile manager) and is followed, each link on the
// way the user's own, to a file of the user's own.
enum class Links { Refused, OwnFollowed };

// Every file of the launcher's own is read this way, wherever it lies: opened without
// following a link in its last component (unless `links` follows the user's own) and without
// waiting (a FIFO in its place is refused at once instead of blocking the reader), refused unless
// it is a regular file, `expected` when given, without a second name when `names` refuses one, and
// at most `max_bytes` long. A file swapped for another between a check and the read is therefore
// never read in its place. The errors are texts for the caller's prefix: "the path is a symbolic
// link", "Is a directory", "not a regular file", "the file has more than one name", "the file is
// larger than N bytes", or the system's cause; with Links::OwnFollowed also "the path is a symbolic
// link of another user account" and "the link's target belongs to another user account".
[[nodiscard]] Result<std::string> read_checked_file(const std::filesystem::path& path,
                                                    std::optional<FileIdentity> expected,
                                                    std::uint64_t max_bytes,
                                                    OtherNames names = OtherNames::Allowed);
// The same for a file that may not be there: none when nothing has the name.
[[nodiscard]] Result<std::optional<std::string>> read_launcher_file(
    const std::filesystem::path& path, std::uint64_t max_bytes,
    OtherNames names = OtherNames::Allowed, Links links = Links::Refused);

// Refuses a path that a symbolic link of another user account leads along, below `base` (a
// folder the user chose): "<the link's path> is a symbolic link of another user account".
// Links of the user's own are the user's choice (a folder moved to another disk) and pass.
[[nodiscard]] Status refuse_foreign_links(const std::filesystem::path& base,
                                          const std::filesystem::path& path);

// Every file the launcher writes goes through one routine. The bytes go to a new file beside
// `path`, named `path` + "." + 16 random hexadecimal digits + ".tmp" and created with
// O_EXCL | O_NOFOLLOW, which is flushed to disk and then renamed over `path` in one step:
// readers and a crash see the old content or the new, never a mix, and whatever had the name
// before, a symbolic link or a second name of another file included, is replaced and never
// written through. A name that something already has where the temporary file would go is
// passed over for another. The launcher's own temporaries of `path` that an earlier write
// left behind (it was killed before its rename) are removed once the new file is in place.
// On a failure `path` is untouched and the temporary file removed. Errors are the system's
// cause alone.
enum class FileWrite {
  Replace,  // keeps the permission bits of the user's own file that it replaces
  // The same, except that a link of the user's own to a regular file of the user's own
  // (Links::OwnFollowed) stays: the file it reaches is the one replaced, beside itself.
  ReplaceLinkedFile,
  ReplacePrivate,  // readable and writable by the current user account only
  CreateNew,       // only when nothing has the name yet; then nothing is written at all
};
// Which step of a write failed: making the new file, or renaming it over the old name.
enum class WriteStep { NewFile, Rename };
// True when the file was written, false when FileWrite::CreateNew found the name taken; on a
// failure `failed_step`, when given, tells where it came. `random_parts` gives the random part
// of each temporary name tried: system_random_part in the launcher, a fixed sequence in tests.
using RandomParts = std::function<std::uint64_t()>;
[[nodiscard]] Result<bool> write_launcher_file(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes, FileWrite how,
                                               const RandomParts& random_parts,
                                               WriteStep* failed_step = nullptr);
std::uint64_t system_random_part();

// The bytes of a text, as the writes below take them.
inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The three ways of writing above, each with the system's random source.
[[nodiscard]] Status write_private_file(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes);
[[nodiscard]] Status replace_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<bool> create_file_if_absent(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);
// replace_file for a folder that other programs may put a link in place of (crash_reports):
// refused when the folder's own name is a symbolic link, whoever made it.
[[nodiscard]] Status replace_file_in_unlinked_folder(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> bytes);

// Removes the temporaries of `path` that writes of the launcher left behind, and only what
// the launcher can tell for its own: beside `path`, named as the writes above name them or as
// earlier launchers did (`path` + "." + process id + "-" + counter + ".tmp"), a regular file
// with one name, of the current user account, with the mode 600 that every temporary has
// until its rename, last written no later than `path` itself (which must be there), and held
// by no write still under way. A file a player keeps under such a name is left alone. Every
// failure is ignored.
void remove_leftover_temporaries(const std::filesystem::path& path);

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
      : fd_(std::exchange(other.fd_, -1)), at_end_(other.at_end_), error_(other.error_) {}
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  [[nodiscard]] static Result<InputFile> open(const std::filesystem::path& path);
  // Fills as much of `buffer` as the file has left: 0 at its end.
  [[nodiscard]] Result<std::size_t> read(std::span<char> buffer);

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool at_end_ = false;  // a read has met the end: the next one answers 0 without asking again
  int error_ = 0;        // of a read that failed after it had bytes to give
};

}  // namespace zarn::platform
