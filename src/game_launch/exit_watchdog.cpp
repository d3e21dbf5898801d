#include "game_launch/exit_watchdog.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/unicode_text.hpp"
#include "auto_login/login_files.hpp"
#include "common/clock.hpp"
#include "game_launch/exit_log.hpp"
#include "game_launch/launch_markers.hpp"
#include "platform/processes.hpp"

namespace zarn::game_launch {
namespace {

constexpr std::string_view WAIT_FAILED = "WaitForSingleObject failed while observing the game process";

std::string open_failed(std::uint32_t pid) {
  return fmt::format(
      "OpenProcess({}, SYNCHRONIZE|PROCESS_QUERY_LIMITED_INFORMATION) failed - PID may have "
      "already exited",
      pid);
}

std::string open_child_failed(std::uint32_t pid) {
  return fmt::format(
      "OpenProcess({}, SYNCHRONIZE|PROCESS_QUERY_LIMITED_INFORMATION) failed for wrapper child",
      pid);
}

std::uint64_t millis_between(Clock::Instant from, Clock::Instant to) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool is_game_name(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  return lower.find("glimmerfall") != std::string::npos || lower.find("zarn") != std::string::npos;
}

// A game process that the wrapper `parent` started, looked for until the search limit.
std::optional<std::uint32_t> find_wrapper_child(std::uint32_t parent,
                                                const command::ProcessWatch& processes) {
  auto deadline = clock().now() + CHILD_SEARCH_LIMIT;
  while (clock().now() < deadline) {
    if (auto snapshot = processes.list()) {
      for (const auto& entry : *snapshot) {
        if (entry.parent_pid == parent && is_game_name(entry.name)) return entry.pid;
      }
    }
    clock().sleep_until(std::min(clock().now() + CHILD_SEARCH_PAUSE, deadline));
  }
  return std::nullopt;
}

// Watches the wrapper's child in place of the wrapper; false when that failed (logged).
bool rewatch_child(ObservedExit& exit, std::uint32_t child,
                   const command::ProcessWatch& processes) {
  exit.reattached = true;
  exit.rewatched_pid = child;
  auto opened = processes.open(child);
  if (!opened) {
    exit.exited_at_local = local_time_now();
    exit.error = open_child_failed(child);
    return false;
  }
  auto code = (*opened)->wait_for_exit();
  exit.exited_at_local = local_time_now();
  if (!code) {
    exit.error = std::string(WAIT_FAILED);
    return false;
  }
  exit.rewatched_exit_code = *code;
  return true;
}

// Everything up to the log: what is known of how the game ended.
ObservedExit observe(const WatchInput& input, const command::ProcessWatch& processes) {
  ObservedExit exit;
  exit.pid = input.pid;
  exit.launched_at_local = local_time_now();
  auto started = clock().now();

  auto opened = processes.open(input.pid);
  if (!opened) {
    exit.exited_at_local = local_time_now();
    exit.elapsed_ms = millis_between(started, clock().now());
    exit.error = open_failed(input.pid);
    return exit;
  }
  auto code = (*opened)->wait_for_exit();
  opened->reset();
  exit.elapsed_ms = millis_between(started, clock().now());
  exit.exited_at_local = local_time_now();
  if (!code) {
    exit.error = std::string(WAIT_FAILED);
    return exit;
  }
  exit.exit_code = *code;

  bool quick_wrapper_exit = exit.exit_code && *exit.exit_code <= 1 &&
                            exit.elapsed_ms < static_cast<std::uint64_t>(REATTACH_WINDOW.count());
  if (!quick_wrapper_exit) return exit;
  if (auto child = find_wrapper_child(input.pid, processes)) rewatch_child(exit, *child, processes);
  return exit;
}

std::mutex g_watchdogs_mutex;
std::condition_variable g_watchdogs_changed;
int g_running_watchdogs = 0;

}  // namespace

void watch_game_exit(WatchInput input, const command::ProcessWatch& processes) {
  auto exit = observe(input, processes);
  write_observed_exit_log(input.game_folder / CRASH_REPORTS_FOLDER, exit);
  // The auto-login file holds the password; the ended game has no more use for it.
  input.session.game_ended([&] { (void)auto_login::clear_auto_login_file(input.game_folder); });
}

std::expected<void, WatchdogNotStarted> start_exit_watchdog(WatchInput input,
                                                            command::ProcessWatch processes) {
  {
    std::lock_guard lock(g_watchdogs_mutex);
    ++g_running_watchdogs;
  }
  // Shared with the thread, so a thread that cannot start leaves the session here to be ended.
  auto shared = std::make_shared<WatchInput>(std::move(input));
  try {
    std::thread([shared, processes = std::move(processes)] {
      platform::set_current_thread_name(WATCHDOG_THREAD_NAME);
      try {
        watch_game_exit(std::move(*shared), processes);
      } catch (...) {
        // Nobody to report to: the log, if any, is all there is.
      }
      std::lock_guard lock(g_watchdogs_mutex);
      --g_running_watchdogs;
      g_watchdogs_changed.notify_all();
    }).detach();
  } catch (const std::exception& error) {
    {
      std::lock_guard lock(g_watchdogs_mutex);
      --g_running_watchdogs;
    }
    return std::unexpected(WatchdogNotStarted{error.what(), std::move(*shared)});
  }
  return {};
}

bool wait_for_watchdogs(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_watchdogs_mutex);
  return g_watchdogs_changed.wait_for(lock, limit, [] { return g_running_watchdogs == 0; });
}

}  // namespace zarn::game_launch
