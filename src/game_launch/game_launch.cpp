#include "game_launch/game_launch.hpp"

#include <atomic>

#include <fmt/format.h>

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
#include "play_verification/launch_inputs.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/play_state.hpp"

namespace zarn::game_launch {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_launch_in_progress{false};

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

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

// Steps from the play gate on: a failure ends with reverificationRequired.
Status launch_behind_gate(const command::Services& services, const GameFolder& game_folder,
                          game_folder::GameClientKind kind, const fs::path& executable) {
  auto selection = play::server_selection_of(game_folder);
  if (auto selected = play::select_live_server(selection, executable); !selected) {
    play::require_reverification();
    return fail(selected.error());
  }
  auto installation = play::check_installation(executable);
  if (!installation) {
    play::require_reverification();
    return fail(installation.error());
  }
  auto binding = play::pass_play_gate(selection, *installation);
  if (!binding) return fail(binding.error());
  play::set_play_state(play::PlayStateKind::LaunchingGame);

  const fs::path folder = game_folder.path();
  const auto launcher_pid = platform::current_process_id();
  platform::GameStartRequest request{
      build_launch_script(executable.string(), game_folder.text(), launcher_pid, WEBSITE_HOST),
      executable, folder, launched_pid_marker_path(folder, launcher_pid),
      launch_error_marker_path(folder, launcher_pid)};
  remove_quietly(request.pid_marker);
  remove_quietly(request.error_marker);

  std::optional<fs::path> launch_file;
  if (kind == game_folder::GameClientKind::Classic) {
    remove_quietly(folder / LAUNCH_FILE);
  } else {
    launch_file = write_launch_file(folder, launcher_pid);
  }
  auto abandon = [&](std::string error) -> Status {
    if (launch_file) remove_quietly(*launch_file);
    tunnel::stop_active_transport(*binding);
    play::require_reverification();
    return fail(std::move(error));
  };

  if (auto started = services.start_game(request); !started) {
    return abandon(fmt::format("Failed to launch game: {}", started.error()));
  }
  auto game_pid =
      wait_for_hand_off(request.pid_marker, request.error_marker, clock().now() + HAND_OFF_LIMIT);
  if (!game_pid) return abandon(game_pid.error());

  play::set_play_state(play::PlayStateKind::GameSessionActive);
  if (auto watching =
          start_exit_watchdog({*binding, game_folder, *game_pid}, services.watch_processes);
      !watching) {
    return abandon(fmt::format("Failed to start game exit watchdog: {}", watching.error()));
  }
  return {};
}

}  // namespace

Result<fs::path> find_game_executable(const GameFolder& game_folder,
                                      game_folder::GameClientKind kind) {
  auto name = game_folder::executable_name(kind);
  auto path = game_folder / name;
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
  ZARN_TRY_VOID(config::ensure_default_ini_files(game_folder.path()));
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
