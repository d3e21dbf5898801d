#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::game_launch {

// How one watched game ended, as its observed-exit log records it.
struct ObservedExit {
  std::uint32_t pid = 0;
  std::string launched_at_local;
  std::string exited_at_local;
  std::uint64_t elapsed_ms = 0;
  std::optional<std::uint32_t> exit_code;
  bool reattached = false;
  std::uint32_t rewatched_pid = 0;
  std::optional<std::uint32_t> rewatched_exit_code;
  std::optional<std::string> error;
};

// The name and note of a well-known Windows exit code.
std::optional<std::string_view> exit_code_name(std::optional<std::uint32_t> code);

// "YYYY-MM-DD hh:mm:ss.mmm" in local time.
std::string format_local_timestamp(std::chrono::system_clock::time_point when);
// The process clock's wall time in that form.
std::string local_time_now();

// "launcher_observed_exit_<pid>_<YYYYMMDD>_<hhmmss>.log", local time.
std::string observed_exit_log_name(std::uint32_t pid, std::chrono::system_clock::time_point when);
std::string observed_exit_log_text(const ObservedExit& exit);

// Creates the folder when missing and writes the log named after now; failures are lost.
void write_observed_exit_log(const std::filesystem::path& crash_folder, const ObservedExit& exit);

}  // namespace zarn::game_launch
