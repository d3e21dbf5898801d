#include "download_manager/staging.hpp"

#include <fmt/format.h>

#include <map>
#include <system_error>

#include "common/process_state.hpp"
#include "download_manager/manifest_path.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/files.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;

// The staging folders this process holds, with the number of downloads holding each.
struct HeldFolders {
  struct Hold {
    platform::FileLock lock;
    int holders = 0;
  };
  std::map<std::string, Hold, std::less<>> held;
};

std::string lock_key(const fs::path& folder) {
  std::error_code ec;
  auto real = fs::weakly_canonical(folder, ec);
  return (ec ? folder : real).lexically_normal().string();
}

}  // namespace

fs::path staging_folder(const GameFolder& game_folder) { return game_folder / STAGING_FOLDER; }

StagingFiles staging_files(const GameFolder& game_folder, std::string_view manifest_path) {
  fs::path folder = staging_folder(game_folder);
  std::string name = digest::sha1_hex(manifest_path);
  return {folder / (name + ".download"), folder / (name + ".parts"), folder / (name + ".assembly")};
}

Status create_staging_folder(const GameFolder& game_folder) {
  std::error_code ec;
  fs::path folder = staging_folder(game_folder);
  fs::create_directories(folder, ec);
  if (ec) return fail(ErrorKind::Io, platform::error_text(ec));
  // A link in its place would take the downloads out of the game folder.
  if (fs::is_symlink(fs::symlink_status(folder, ec)))
    return fail(ErrorKind::Io, "the download folder is a symbolic link");
  return {};
}

StagingLock::~StagingLock() {
  if (key_.empty()) return;
  std::optional<platform::FileLock> released;
  auto folders = ProcessWide<HeldFolders>::instance().lock();
  auto it = folders->held.find(key_);
  if (it == folders->held.end() || --it->second.holders > 0) return;
  released.emplace(std::move(it->second.lock));
  folders->held.erase(it);
}

Result<StagingLock> StagingLock::acquire(const GameFolder& game_folder) {
  fs::path folder = staging_folder(game_folder);
  auto failed = [&](const Error& why) {
    return fail(ErrorKind::Io, fmt::format("Failed to lock the download folder {}: {}",
                                           folder.string(), why.text()));
  };
  if (auto made = create_staging_folder(game_folder); !made) return failed(made.error());
  std::string key = lock_key(folder);
  auto folders = ProcessWide<HeldFolders>::instance().lock();
  if (auto it = folders->held.find(key); it != folders->held.end()) {
    ++it->second.holders;
    return StagingLock(std::move(key));
  }
  auto lock = platform::FileLock::try_acquire(folder / STAGING_LOCK_FILE);
  if (!lock) return failed(lock.error());
  if (!*lock) return fail(std::string(ANOTHER_DOWNLOAD_RUNNING));
  folders->held.emplace(key, HeldFolders::Hold{std::move(**lock), 1});
  return StagingLock(std::move(key));
}

}  // namespace zarn::download_manager
