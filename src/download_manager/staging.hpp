#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/game_folder.hpp"
#include "common/result.hpp"

namespace zarn::download_manager {

// The file in the staging folder whose lock a download run holds.
inline constexpr std::string_view STAGING_LOCK_FILE = "run.lock";

inline constexpr std::string_view ANOTHER_DOWNLOAD_RUNNING =
    "Another download is running in this game folder";

// The files a download of one entry works in before its result is put in place. All lie in
// the game folder's staging folder and are named by the SHA-1 of the entry's path: the same
// name in every run, so a download resumes where an earlier process left it; of a fixed
// length, so the longest game file name still downloads; and never a game file's own.
struct StagingFiles {
  std::filesystem::path download;      // "<digest>.download": a whole file's bytes so far
  std::filesystem::path parts_folder;  // "<digest>.parts": the parts of a split file
  std::filesystem::path assembled;     // "<digest>.assembly": the parts joined
};
std::filesystem::path staging_folder(const GameFolder& game_folder);
StagingFiles staging_files(const GameFolder& game_folder, std::string_view manifest_path);

// Creates the staging folder with every missing ancestor. The error is the system's cause.
[[nodiscard]] Status create_staging_folder(const GameFolder& game_folder);

// The game folder's downloads belong to this process while one is held: another process
// that asks meanwhile is refused with ANOTHER_DOWNLOAD_RUNNING, rather than share temporary
// files with it. Downloads of this process share the hold (they keep out of each other's
// way per file) and the last to drop it lets the folder go.
class StagingLock {
 public:
  StagingLock(StagingLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  StagingLock& operator=(StagingLock&&) = delete;
  ~StagingLock();

  // Creates the staging folder when missing and takes its lock file.
  [[nodiscard]] static Result<StagingLock> acquire(const GameFolder& game_folder);

 private:
  explicit StagingLock(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

}  // namespace zarn::download_manager
