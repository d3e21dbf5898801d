// The one routine by which the launcher writes its files. The folders it writes in (the game
// folder, its crash reports) may be written by other programs too, so nothing found there is
// trusted by name: the temporary file is always a new one, and the rename puts it in the place
// of whatever had the final name.
//
// A write holds an exclusive lock on its temporary file from its creation until after the
// rename. A temporary that nobody holds is a leftover of a write that never ended; one being
// written is never taken for one, by this process or another launcher.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/linux/user_links.hpp"

namespace zarn::platform {
namespace {

// Names that are all taken give up the write after this many tries; with random names only
// names planted on purpose are ever taken.
constexpr int NAME_TRIES = 16;
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

std::unexpected<Error> write_failure(int error) { return fail(ErrorKind::Io, errno_text(error)); }

bool all_of_digits(std::string_view text, bool hexadecimal) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (hexadecimal && c >= 'a' && c <= 'f');
  });
}

// `file_name` + "." + 16 random hexadecimal digits + ".tmp", or the form of earlier
// launchers: `file_name` + "." + process id + "-" + counter + ".tmp".
bool is_temporary_of(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name)) return false;
  name.remove_prefix(file_name.size());
  if (!name.starts_with('.') || !name.ends_with(TEMPORARY_SUFFIX)) return false;
  auto middle = name.substr(1, name.size() - 1 - TEMPORARY_SUFFIX.size());
  if (middle.size() == 16 && all_of_digits(middle, true)) return true;
  auto dash = middle.find('-');
  return dash != std::string_view::npos && all_of_digits(middle.substr(0, dash), false) &&
         all_of_digits(middle.substr(dash + 1), false);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is still the file named `name` in the folder.
bool still_named(int folder, const std::string& name, int fd) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(opened, named);
}

// Every temporary has this mode from just after its creation until just before its rename.
constexpr mode_t TEMPORARY_MODE = S_IRUSR | S_IWUSR;

bool no_later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// Whether a file under a temporary's name is one the launcher left: a regular file with one
// name, of the user's own, in the mode of a temporary, not written after the file it belongs
// to (when that is there). A player's file under such a name, a link or anything else
// planted there is not the launcher's.
bool is_own_leftover(const struct stat& st, const std::optional<struct stat>& file) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == TEMPORARY_MODE && (!file || no_later(st.st_mtim, file->st_mtim));
}

// Removes one temporary unless a write holds it.
void remove_if_abandoned(int folder, const std::string& name,
                         const std::optional<struct stat>& file) {
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !is_own_leftover(st, file)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (still_named(folder, name, fd.get())) ::unlinkat(folder, name.c_str(), 0);
}

void remove_leftovers(int folder, std::string_view file_name) {
  std::optional<struct stat> file;
  if (struct stat st{};
      ::fstatat(folder, std::string(file_name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    file = st;
  std::vector<std::string> found;
  int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (is_temporary_of(entry->d_name, file_name)) found.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const auto& name : found) remove_if_abandoned(folder, name, file);
}

// The folder that holds `path`, open, and the name of `path` in it.
struct FolderEntry {
  UniqueFd folder;
  std::string name;
};

// Whether the folder's own name may be a link.
enum class FolderName { MayBeALink, NotALink };

std::expected<FolderEntry, int> open_folder_of(const std::filesystem::path& path,
                                               FolderName folder_name = FolderName::MayBeALink) {
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::unexpected(EISDIR);
  const auto folder_path = path.has_parent_path() ? path.parent_path() : ".";
  const int no_link = folder_name == FolderName::NotALink ? O_NOFOLLOW : 0;
  UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_link));
  if (folder.get() < 0) return std::unexpected(errno);
  return FolderEntry{std::move(folder), std::move(name)};
}

struct Temporary {
  UniqueFd fd;
  std::string name;
};

// A new temporary file in the temporaries' mode, locked, and the permission bits a new file
// is created with (the umask's). A name that anything has already is passed over, and so is
// one that a cleaner of leftovers took between its creation and the lock.
std::expected<Temporary, int> create_temporary(int folder, std::string_view file_name,
                                               const RandomParts& random_parts,
                                               mode_t& created_mode) {
  for (int tried = 0; tried < NAME_TRIES; ++tried) {
    auto name = fmt::format("{}.{:016x}{}", file_name, random_parts(), TEMPORARY_SUFFIX);
    UniqueFd fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || ::fchmod(fd.get(), TEMPORARY_MODE) != 0) {
      int error = errno;
      ::unlinkat(folder, name.c_str(), 0);
      return std::unexpected(error);
    }
    created_mode = st.st_mode & 0777;
    // A file system without locks still gets its writes, only without the clean-up's guard.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    if (!still_named(folder, name, fd.get())) continue;
    return Temporary{std::move(fd), std::move(name)};
  }
  return std::unexpected(EEXIST);
}

// 0, or the errno of the write that failed.
int write_bytes(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

// The permission bits the new file takes, given those it was created with. Only a regular
// file of the user's own passes its bits on, never one planted there, and never a set-id bit.
mode_t final_mode(FileWrite how, const std::optional<struct stat>& old, mode_t created) {
  if (how == FileWrite::ReplacePrivate) return S_IRUSR | S_IWUSR;
  if (how == FileWrite::Replace && old && S_ISREG(old->st_mode) && old->st_uid == ::geteuid())
    return old->st_mode & 0777;
  return created;
}

int publish(int folder, const std::string& temp, const std::string& name, FileWrite how) {
  if (how != FileWrite::CreateNew)
    return ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
  if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: a hard link refuses an existing name as well.
  if (::linkat(folder, temp.c_str(), folder, name.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, temp.c_str(), 0);
  return 0;
}

std::expected<bool, int> commit(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes, FileWrite how,
                                const RandomParts& random_parts, WriteStep& step,
                                FolderName folder_name = FolderName::MayBeALink) {
  step = WriteStep::NewFile;
  auto entry = open_folder_of(path, folder_name);
  if (!entry) return std::unexpected(entry.error());
  const auto& [folder, name] = *entry;

  std::optional<struct stat> old;
  if (struct stat st{}; ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    old = st;
  // Nothing is written where the name is taken, so a full or read-only disk does not matter.
  if (how == FileWrite::CreateNew && old) return false;

  mode_t created = 0;
  auto temp = create_temporary(folder.get(), name, random_parts, created);
  if (!temp) return std::unexpected(temp.error());
  int error = write_bytes(temp->fd.get(), bytes);
  if (error == 0 && ::fsync(temp->fd.get()) != 0) error = errno;
  // Only now, so that a temporary left by a write killed before its rename has the
  // temporaries' mode.
  if (error == 0 && ::fchmod(temp->fd.get(), final_mode(how, old, created)) != 0) error = errno;
  if (error == 0) {
    step = WriteStep::Rename;
    error = publish(folder.get(), temp->name, name, how);
  }
  if (error != 0) {
    ::unlinkat(folder.get(), temp->name.c_str(), 0);
    // Something took the name while the file was being written: it stays as it is.
    if (how == FileWrite::CreateNew && error == EEXIST) return false;
    return std::unexpected(error);
  }
  // The lock goes only now: until the rename the temporary is never taken for a leftover.
  ::close(temp->fd.release());
  // The new name itself reaches the disk with its folder.
  ::fsync(folder.get());
  // With the file just written, every leftover of an earlier write is older than it.
  remove_leftovers(folder.get(), name);
  return true;
}

// Where a write of `how` puts its file: the file a link of the user's own reaches, for a
// write that keeps such links, else `path` itself, whatever has that name.
std::filesystem::path file_to_replace(const std::filesystem::path& path, FileWrite& how) {
  if (how != FileWrite::ReplaceLinkedFile) return path;
  how = FileWrite::Replace;
  auto end = follow_own_links(path);
  if (!end || !end->through_link) return path;
  struct stat st {};
  if (::lstat(end->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return path;
  return end->path;
}

}  // namespace

Result<bool> write_launcher_file(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes, FileWrite how,
                                 const RandomParts& random_parts, WriteStep* failed_step) {
  WriteStep step = WriteStep::NewFile;
  const auto file = file_to_replace(path, how);
  auto committed = commit(file, bytes, how, random_parts, step);
  if (committed) return *committed;
  if (failed_step != nullptr) *failed_step = step;
  return write_failure(committed.error());
}

std::uint64_t system_random_part() {
  // The names need only be hard to guess, not secret: the system's source serves as it is.
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

Status write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  ZARN_TRY(write_launcher_file(path, bytes, FileWrite::ReplacePrivate, system_random_part));
  return {};
}

Status replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  ZARN_TRY(write_launcher_file(path, bytes, FileWrite::Replace, system_random_part));
  return {};
}

Result<bool> create_file_if_absent(const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes) {
  return write_launcher_file(path, bytes, FileWrite::CreateNew, system_random_part);
}

Status replace_file_in_unlinked_folder(const std::filesystem::path& path,
                                       std::span<const std::uint8_t> bytes) {
  WriteStep step = WriteStep::NewFile;
  auto committed =
      commit(path, bytes, FileWrite::Replace, system_random_part, step, FolderName::NotALink);
  if (committed) return {};
  // O_NOFOLLOW with O_DIRECTORY refuses a link to a folder as no folder.
  struct stat st {};
  if ((committed.error() == ELOOP || committed.error() == ENOTDIR) &&
      ::lstat(path.parent_path().c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return fail(ErrorKind::Io, "the folder is a symbolic link");
  return write_failure(committed.error());
}

void remove_leftover_temporaries(const std::filesystem::path& path) {
  if (auto entry = open_folder_of(path)) remove_leftovers(entry->folder.get(), entry->name);
}

}  // namespace zarn::platform
