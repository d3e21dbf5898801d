#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/game_folder.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"

namespace zarn::game_launch {

inline constexpr std::string_view CRASH_REPORTS_FOLDER = "crash_reports";
inline constexpr std::string_view LAUNCH_FILE = "zarn_launch.dat";
inline constexpr std::chrono::seconds HAND_OFF_LIMIT{60};
inline constexpr std::chrono::milliseconds HAND_OFF_PAUSE{200};

inline constexpr std::string_view HAND_OFF_TIMED_OUT = "Timed out waiting for the elevated game process";
inline constexpr std::string_view START_REFUSED = "Windows did not allow the game to start";

std::filesystem::path launched_pid_marker_path(const GameFolder& game_folder,
                                               std::uint32_t launcher_pid);
std::filesystem::path launch_error_marker_path(const GameFolder& game_folder,
                                               std::uint32_t launcher_pid);

// "zarn-launch 1 <unix millis> <launcher pid>", no line end.
std::string launch_file_text(std::int64_t unix_millis, std::uint32_t launcher_pid);

// The game's process id in a finished process-id marker: the text ends with its line feed and,
// trimmed, is a decimal number above 0 that fits 32 bits (a leading plus sign allowed).
std::optional<std::uint32_t> parse_pid_marker(std::string_view text);

// Waits for the script's hand-off until `deadline` on the process clock, looking at the error
// marker before the process-id marker on every pass. A marker that was read is deleted; one
// that cannot be used yet stays for the next pass.
[[nodiscard]] Result<std::uint32_t> wait_for_hand_off(const std::filesystem::path& pid_marker,
                                                      const std::filesystem::path& error_marker,
                                                      Clock::Instant deadline);

}  // namespace zarn::game_launch
