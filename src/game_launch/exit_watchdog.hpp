#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "command/services.hpp"
#include "common/game_folder.hpp"
#include "play_verification/play_session.hpp"

namespace zarn::game_launch {

inline constexpr std::string_view WATCHDOG_THREAD_NAME = "zarn-exit-watchdog";
inline constexpr std::chrono::milliseconds REATTACH_WINDOW{5000};
inline constexpr std::chrono::seconds CHILD_SEARCH_LIMIT{3};
inline constexpr std::chrono::milliseconds CHILD_SEARCH_PAUSE{200};

// What a successful launch hands to its watchdog.
struct WatchInput {
  play::PlaySession session;
  GameFolder game_folder;
  std::uint32_t pid = 0;
};

// Watches the game (and a wrapper's child) until it ends, writes the observed-exit log, then
// ends the play session, deleting auto_login.dat once its transport is gone and before the play
// state returns to verificationRequired. A watch that fails ends the session the same way after
// its log, since nothing else would.
void watch_game_exit(WatchInput input, const command::ProcessWatch& processes);

// A watchdog thread that could not start: the system's cause, and the input back with its
// session, which is still the launch's to end.
struct WatchdogNotStarted {
  std::string cause;
  WatchInput input;
};

// Runs watch_game_exit on a thread of its own, never joined.
[[nodiscard]] std::expected<void, WatchdogNotStarted> start_exit_watchdog(
    WatchInput input, command::ProcessWatch processes);

// Waits (bounded, in real time) until no watchdog thread is running; says whether none is.
bool wait_for_watchdogs(std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace zarn::game_launch
