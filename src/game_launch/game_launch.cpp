#include "game_launch/game_launch.hpp"

#include <fmt/format.h>

#include <atomic>

#include "auto_login/login_files.hpp"
#include "common/clock.hpp"
#include "common/output.hpp"
#include "config/default_ini_files.hpp"
#include "game_launch/exit_watchdog.hpp"
#include "game_launch/launch_markers.hpp"
#include "game_launch/launch_script.hpp"
#include "game_launch/website_host.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/shell.hpp"
#include "play_verification/play_session.hpp"

namespace zarn::game_launch {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_launch_in_progress{false};

using platform::remove_quietly;

// The launch file the new client reads; none is left to remove when it cannot be written.
std::optional<fs::path> write_launch_file(const fs::path& folder, std::uint32_t launcher_pid) {
  auto path = folder / LAUNCH_FILE;
  auto text = launch_file_text(clock().unix_millis(), launcher_pid);
  auto written = platform::replace_file(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) {
    out::line(fmt::format("Warning: Failed to write {}: {}", path.string(), written.error()));
    return std::nullopt;
  }
  return path;
}

// The start request and the files around it: the script's markers and the launch file the
// new client reads, which the classic client must not find.
struct PreparedStart {
  platform::GameStartRequest request;
  std::optional<fs::path> launch_file;  // removed again when the launch fails
};

PreparedStart prepare_start(const GameFolder& game_folder, game_folder::GameClientKind kind,
                            const fs::path& executable) {
  const fs::path folder = game_folder.path();
  const auto launcher_pid = platform::current_process_id();
  PreparedStart start{
      {build_launch_script(executable.string(), game_folder, launcher_pid, WEBSITE_HOST),
       executable, folder, launched_pid_marker_path(game_folder, launcher_pid),
       launch_error_marker_path(game_folder, launcher_pid)},
      std::nullopt};
  remove_quietly(start.request.pid_marker);
  remove_quietly(start.request.error_marker);
  if (kind == game_folder::GameClientKind::Classic) {
    remove_quietly(folder / LAUNCH_FILE);
  } else {
    start.launch_file = write_launch_file(folder, launcher_pid);
  }
  return start;
}

Status abandon(const PreparedStart& start, play::PlaySession& session, std::string error) {
  if (start.launch_file) remove_quietly(*start.launch_file);
  session.abandon();
  return fail(std::move(error));
}

// Steps from the play gate on: a failure ends with reverificationRequired.
Status launch_behind_gate(const command::Services& services, const GameFolder& game_folder,
                          game_folder::GameClientKind kind, const fs::path& executable) {
  auto session = ZARN_TRY(play::PlaySession::begin(game_folder, executable));
  auto start = prepare_start(game_folder, kind, executable);
  if (auto started = services.start_game(start.request); !started) {
    return abandon(start, session, fmt::format("Failed to launch game: {}", started.error()));
  }
  auto game_pid = wait_for_hand_off(start.request.pid_marker, start.request.error_marker,
                                    clock().now() + HAND_OFF_LIMIT);
  if (!game_pid) return abandon(start, session, game_pid.error());

  session.game_started();
  auto watching =
      start_exit_watchdog({std::move(session), game_folder, *game_pid}, services.watch_processes);
  if (!watching) {
    return abandon(start, watching.error().input.session,
                   fmt::format("Failed to start game exit watchdog: {}", watching.error().cause));
  }
  return {};
}

}  // namespace

Result<fs::path> find_game_executable(const GameFolder& game_folder,
                                      game_folder::GameClientKind kind) {
  auto name = game_folder::executable_name(kind);
  auto path = game_folder / name;
  if (auto own = platform::refuse_foreign_links(game_folder.path(), path); !own)
    return fail(own.error().with_context("Failed to launch game: "));
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fail(fmt::format("{}{}", EXECUTABLE_NOT_FOUND, name));
  return path;
}

Result<LaunchClaim> LaunchClaim::take() {
  if (g_launch_in_progress.exchange(true)) return fail(std::string(LAUNCH_IN_PROGRESS));
  return LaunchClaim();
}

LaunchClaim::~LaunchClaim() {
  if (held_) g_launch_in_progress.store(false);
}

Status run_game_launch(const command::Services& services, const GameFolder& game_folder,
                       game_folder::GameClientKind kind) {
  auto executable = ZARN_TRY(find_game_executable(game_folder, kind));
  // The launch markers are never written into a linked crash_reports, so no start could be
  // told apart from a failed one.
  const auto crash_folder = game_folder / CRASH_REPORTS_FOLDER;
  if (std::error_code ec; fs::is_symlink(fs::symlink_status(crash_folder, ec)))
    return fail(fmt::format("Failed to launch game: {} is a symbolic link", crash_folder.string()));
  ZARN_TRY_VOID(config::ensure_default_ini_files(game_folder));
  if (auto launched = launch_behind_gate(services, game_folder, kind, executable); !launched) {
    // The auto-login file holds the password and no game will read it now.
    (void)auto_login::clear_auto_login_file(game_folder);
    return launched;
  }
  auto& windows = services.windows();
  if (windows.exists("main")) {
    clock().sleep_for(FOCUS_DELAY);
    (void)windows.focus("main");  // a refused focus changes nothing for the launch
  }
  return {};
}

}  // namespace zarn::game_launch
