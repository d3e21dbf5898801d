#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.hpp"
#include "platform/processes.hpp"
#include "tunnel/manager/transport_registry.hpp"

namespace zarn::game_launch {

inline constexpr std::string_view WATCHDOG_THREAD_NAME = "zarn-exit-watchdog";
inline constexpr std::chrono::milliseconds REATTACH_WINDOW{5000};
inline constexpr std::chrono::seconds CHILD_SEARCH_LIMIT{3};
inline constexpr std::chrono::milliseconds CHILD_SEARCH_PAUSE{200};

// What a successful launch hands to its watchdog.
struct WatchInput {
  tunnel::TransportBinding binding;
  std::filesystem::path game_folder;
  std::uint32_t pid = 0;
};

// The process services the watchdog uses; the system's by default.
struct ProcessServices {
  std::function<Result<std::unique_ptr<platform::WatchedProcess>>(std::uint32_t)> open;
  std::function<Result<std::vector<platform::ProcessEntry>>()> list;
};
ProcessServices system_process_services();

// Watches the game (and a wrapper's child) until it ends, writes the observed-exit log, then
// ends the game session: the launch's transport is dropped, auto_login.dat is deleted and the
// play state returns to verificationRequired. A watch that fails ends the session the same way
// after its log, since nothing else would.
void watch_game_exit(const WatchInput& input, const ProcessServices& services);

// Runs watch_game_exit on a thread of its own, never joined. The error is the system's cause.
[[nodiscard]] Status start_exit_watchdog(WatchInput input);

#ifdef ZARN_TEST_BUILD
namespace testing {
// Services for the watchdogs started from now on; nullptr restores the system's.
void set_process_services(std::shared_ptr<ProcessServices> services);
// Waits (bounded, in real time) until no watchdog thread is running; says whether none is.
bool wait_for_watchdogs(std::chrono::milliseconds limit = std::chrono::seconds(20));
}  // namespace testing
#endif

}  // namespace zarn::game_launch
