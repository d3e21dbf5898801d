#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "command/services.hpp"
#include "common/game_folder.hpp"
#include "common/result.hpp"
#include "tunnel/manager/transport_registry.hpp"

namespace zarn::game_launch {

inline constexpr std::string_view WATCHDOG_THREAD_NAME = "zarn-exit-watchdog";
inline constexpr std::chrono::milliseconds REATTACH_WINDOW{5000};
inline constexpr std::chrono::seconds CHILD_SEARCH_LIMIT{3};
inline constexpr std::chrono::milliseconds CHILD_SEARCH_PAUSE{200};

// What a successful launch hands to its watchdog.
struct WatchInput {
  tunnel::TransportBinding binding;
  GameFolder game_folder;
  std::uint32_t pid = 0;
};

// Watches the game (and a wrapper's child) until it ends, writes the observed-exit log, then
// ends the game session: the launch's transport is dropped, auto_login.dat is deleted and the
// play state returns to verificationRequired. A watch that fails ends the session the same way
// after its log, since nothing else would.
void watch_game_exit(const WatchInput& input, const command::ProcessWatch& processes);

// Runs watch_game_exit on a thread of its own, never joined. The error is the system's cause.
[[nodiscard]] Status start_exit_watchdog(WatchInput input, command::ProcessWatch processes);

// Waits (bounded, in real time) until no watchdog thread is running; says whether none is.
bool wait_for_watchdogs(std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace zarn::game_launch
