#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "command/services.hpp"
#include "common/result.hpp"
#include "self_update/ledger.hpp"
#include "self_update/update_marker.hpp"

namespace zarn::self_update {

inline constexpr std::string_view STAGED_UPDATE_FILE = "zarn-launcher.exe.update";
inline constexpr std::string_view UPDATE_MARKER_FILE = "zarn-launcher.exe.update.verified";
inline constexpr std::string_view DOWNLOAD_FILE = "zarn-launcher.exe.update.tmp";
inline constexpr std::string_view UPDATER_BATCH_FILE = "_zarn_updater.bat";

// The update files beside the running launcher.
struct UpdateFiles {
  std::filesystem::path executable;
  std::filesystem::path folder;
  std::filesystem::path staged;
  std::filesystem::path marker;
  std::filesystem::path download;
  std::filesystem::path batch;
};

// Locates the running launcher and the update files beside it.
[[nodiscard]] Result<UpdateFiles> locate_update_files(const command::RunningLauncher& launcher);

[[nodiscard]] Status check_launcher_hash_and_size(std::string_view actual_sha1,
                                                  std::uint64_t actual_size,
                                                  std::string_view expected_sha1,
                                                  std::optional<std::uint64_t> expected_size);

void remove_staged_update_files(const std::filesystem::path& staged,
                                const std::filesystem::path& marker,
                                const std::filesystem::path& batch);
// True when the staged update is byte for byte the running executable and has been removed.
[[nodiscard]] Result<bool> clear_stale_launcher_update(const std::filesystem::path& executable,
                                                       const std::filesystem::path& staged,
                                                       const std::filesystem::path& marker,
                                                       const std::filesystem::path& batch);

// The file's size, 0 when it cannot be read.
std::uint64_t size_or_zero(const std::filesystem::path& file);

// Marks the ledger entry failed, saves (a failed save is ignored) and gives the reason back.
std::string mark_update_failed(AttemptLedger& ledger, std::string_view exe_key,
                               std::string_view target_sha1, std::string reason);

// True when a staged update exists, is verified and is due to be applied.
[[nodiscard]] Result<bool> check_staged_launcher_update(const command::Services& services);

}  // namespace zarn::self_update
