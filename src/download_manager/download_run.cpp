#include "download_manager/download_run.hpp"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "common/clock.hpp"
#include "common/output.hpp"
#include "download_manager/download_claims.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/download_support.hpp"
#include "download_manager/manifest_path.hpp"
#include "download_manager/mirrors.hpp"
#include "download_manager/split_download.hpp"
#include "download_manager/whole_file_download.hpp"
#include "game_folder/game_client.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PAUSE_POLL = 500ms;

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// How a run ended: a cancel leaves the status as `cancel_download` set it.
struct RunFailure {
  bool cancelled;
  std::string text;
};

std::unexpected<RunFailure> cancelled_run() {
  return std::unexpected(RunFailure{true, std::string(DOWNLOAD_CANCELLED)});
}

std::unexpected<RunFailure> failed_run(std::string text) {
  if (cancel_requested()) return cancelled_run();
  return std::unexpected(RunFailure{false, std::move(text)});
}

std::expected<void, RunFailure> download_entry(const command::Services& services,
                                               const GameFolder& game_folder, const GameFile& file,
                                               const RunPosition& position) {
  fs::path target = *game_file_location(game_folder, file.path);
  auto claim = TargetClaim::acquire(target, file.path);
  if (!claim) return cancelled_run();
  if (file.split_parts && !file.split_parts->empty()) {
    auto done = download_split_file(services, game_folder, file, position);
    if (!done) return failed_run(done.error());
    return {};
  }
  auto done = download_game_file(services, game_folder, file, position);
  if (!done) return failed_run(done.error());
  return {};
}

std::expected<void, RunFailure> run_entries(const command::Services& services,
                                            const GameFolder& game_folder,
                                            const std::vector<GameFile>& files) {
  std::uint64_t count = files.size();
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  if (count != 0) {
    out::line(fmt::format("Emitting initial progress for {} files", count));
    report_download_progress(services.events, "Preparing downloads...", 0.0f, count, 0, 0, total);
  }
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    if (cancel_requested()) {
      out::line("Download cancelled by user");
      return cancelled_run();
    }
    while (pause_requested()) {
      report_download_progress(services.events, file.path, run_percent(before, total), count, i + 1,
                               before, total);
      clock().sleep_for(PAUSE_POLL);
      if (cancel_requested()) return cancelled_run();
    }
    auto target = game_file_location(game_folder, file.path);
    if (!target) continue;
    if (target->has_parent_path()) {
      std::error_code ec;
      fs::create_directories(target->parent_path(), ec);
      if (ec) return failed_run("Failed to create directory: " + error_text(ec));
    }
    out::line(fmt::format("Downloading file: {} (size: {} bytes)", file.path, file.size));
    if (is_launcher_entry(file)) continue;
    ZARN_TRY_VOID(
        download_entry(services, game_folder, file, RunPosition{i, count, before, total}));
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
  std::expected<void, RunFailure> done;
  try {
    done = run_entries(services, game_folder, files);
  } catch (...) {
    state.set_status(DownloadStatus::Error);
    throw;
  }
  if (done) {
    state.set_status(DownloadStatus::Completed);
    return {};
  }
  if (!done.error().cancelled) state.set_status(DownloadStatus::Error);
  return fail(done.error().text);
}

Status download_client_executable(const command::Services& services,
                                  const GameFolder& game_folder) {
  auto kind = zarn::game_folder::resolve_game_client_kind(game_folder.text());
  std::string_view name = zarn::game_folder::executable_name(kind);
  auto manifest = fetch_game_manifest(services.mirrors, services.http);
  if (!manifest) return fail(manifest.error());
  const GameFile* entry = nullptr;
  for (const auto& f : manifest->files) {
    if (ascii_equal_ignoring_case(f.path, name)) {
      entry = &f;
      break;
    }
  }
  if (entry == nullptr)
    return fail(fmt::format(
        "{} is not available for download yet. Pick the other client next to Channel.", name));
  out::line(fmt::format("Force downloading {}...", name));
  auto target = game_file_location(game_folder, entry->path);
  if (!target) return fail(fmt::format("{} names no file of the game folder", entry->path));
  auto claim = TargetClaim::acquire(*target, entry->path);
  if (!claim) return fail(claim.error());
  auto done = download_game_file(services, game_folder, *entry, RunPosition{0, 1, 0, entry->size});
  if (!done) return fail(done.error());
  return {};
}

}  // namespace zarn::download_manager
