#include "download_manager/download_run.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "common/output.hpp"
#include "common/unicode_text.hpp"
#include "download_manager/download_claims.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/download_support.hpp"
#include "download_manager/manifest_path.hpp"
#include "download_manager/mirrors.hpp"
#include "download_manager/split_download.hpp"
#include "download_manager/staging.hpp"
#include "download_manager/whole_file_download.hpp"
#include "game_folder/game_client.hpp"
#include "platform/files.hpp"
#include "transfer/interruption.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A failure while the run's cancel is pending is the cancel's; its kind tells the run to leave
// the status as `cancel_download` set it.
std::unexpected<Error> failed_run(const CancellationToken& cancel, Error why) {
  if (cancel.cancelled()) return fail(download_cancelled());
  return fail(std::move(why));
}

Status download_entry(const command::Services& services, const GameFolder& game_folder,
                      const GameFile& file, const RunPosition& position, RunMirrors& mirrors,
                      const CancellationToken& cancel) {
  fs::path target = *game_file_location(game_folder, file.path);
  auto claim = TargetClaim::acquire(target, file.path, cancel);
  if (!claim) return fail(download_cancelled());
  if (file.split_parts && !file.split_parts->empty()) {
    auto done = download_split_file(services, game_folder, file, position, mirrors, cancel);
    if (!done) return failed_run(cancel, done.error());
    return {};
  }
  auto done = download_game_file(services, game_folder, file, position, mirrors, cancel);
  if (!done) return failed_run(cancel, done.error());
  return {};
}

// A list from `verify_files` never holds an entry whose path names no file of the game
// folder, nor two entries of one file; one that does was not made by it, and nothing of it is
// downloaded.
Status refuse_foreign_entries(const std::vector<GameFile>& files) {
  for (const auto& f : files)
    if (auto refusal = path_refusal(f.path)) return fail(refused_entry(f.path, *refusal));
  if (auto repeated = repeated_file(files)) return fail(*repeated);
  return {};
}

Status run_entries(const command::Services& services, const GameFolder& game_folder,
                   const std::vector<GameFile>& files, const CancellationToken& cancel) {
  ZARN_TRY_VOID(refuse_foreign_entries(files));
  std::optional<StagingLock> lock;
  if (!files.empty()) lock.emplace(ZARN_TRY(StagingLock::acquire(game_folder)));
  std::uint64_t count = files.size();
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  if (count != 0) {
    out::line(fmt::format("Emitting initial progress for {} files", count));
    report_download_progress(services.events, "Preparing downloads...", 0.0f, count, 0, 0, total);
  }
  std::uint64_t before = 0;
  RunMirrors mirrors(services.mirrors);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    if (cancel.cancelled()) {
      out::line("Download cancelled by user");
      return fail(download_cancelled());
    }
    auto report_paused = [&] {
      report_download_progress(services.events, file.path, run_percent(before, total), count, i + 1,
                               before, total);
    };
    if (transfer::stop_requested(download_interruption(cancel, PAUSE_POLL), report_paused))
      return fail(download_cancelled());
    auto target = game_file_location(game_folder, file.path);
    if (!target) continue;
    // A folder the player moved elsewhere with a link of their own is followed; what another
    // account linked in is not written through.
    if (auto own = platform::refuse_foreign_links(game_folder.path(), *target); !own)
      return failed_run(cancel, fmt::format("Failed to download {}: {}", file.path, own.error()));
    if (target->has_parent_path()) {
      std::error_code ec;
      fs::create_directories(target->parent_path(), ec);
      if (ec)
        return failed_run(cancel, fmt::format("Failed to create directory for {}: {}", file.path,
                                              platform::error_text(ec)));
    }
    out::line(fmt::format("Downloading file: {} (size: {} bytes)", file.path, file.size));
    if (is_launcher_entry(file)) continue;
    ZARN_TRY_VOID(download_entry(services, game_folder, file, RunPosition{i, count, before, total},
                                 mirrors, cancel));
    before += file.size;
  }
  return {};
}

}  // namespace

Status download_game_files(const command::Services& services, const GameFolder& game_folder,
                           const std::vector<GameFile>& files) {
  out::line(fmt::format("Download files called with {} files", files.size()));
  auto& state = download_state();
  state.reset();
  state.set_status(DownloadStatus::Downloading);
  // The run's own cancel: a reset that follows a cancel of this run leaves it cancelled.
  const CancellationToken cancel = state.run_cancellation();
  Status done;
  try {
    done = run_entries(services, game_folder, without_repeats(files), cancel);
  } catch (...) {
    state.set_status(DownloadStatus::Error);
    throw;
  }
  if (done) {
    state.set_status(DownloadStatus::Completed);
    return {};
  }
  if (!done.error().is(ErrorKind::Cancelled)) state.set_status(DownloadStatus::Error);
  return fail(std::move(done).error());
}

Status download_client_executable(const command::Services& services,
                                  const GameFolder& game_folder) {
  const CancellationToken cancel = download_state().run_cancellation();
  auto kind = zarn::game_folder::resolve_game_client_kind(game_folder);
  std::string_view name = zarn::game_folder::executable_name(kind);
  auto manifest = fetch_game_manifest(services.mirrors, services.http);
  if (!manifest) return fail(manifest.error());
  const GameFile* entry = nullptr;
  for (const auto& f : manifest->files) {
    if (text::ascii_iequals(f.path, name)) {
      entry = &f;
      break;
    }
  }
  if (entry == nullptr)
    return fail(fmt::format(
        "{} is not available for download yet. Pick the other client next to Channel.", name));
  out::line(fmt::format("Force downloading {}...", name));
  auto target = game_file_location(game_folder, entry->path);
  if (!target) return fail(refused_entry(entry->path, *path_refusal(entry->path)));
  auto lock = ZARN_TRY(StagingLock::acquire(game_folder));
  auto claim = TargetClaim::acquire(*target, entry->path, cancel);
  if (!claim) return fail(claim.error());
  RunMirrors mirrors(services.mirrors);
  auto done = download_game_file(services, game_folder, *entry, RunPosition{0, 1, 0, entry->size},
                                 mirrors, cancel);
  if (!done) return fail(done.error());
  return {};
}

}  // namespace zarn::download_manager
