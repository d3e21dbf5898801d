#include "game_launch/exit_log.hpp"

#include <fmt/format.h>

#include <array>
#include <ctime>
#include <utility>

#include "common/clock.hpp"
#include "platform/files.hpp"

namespace zarn::game_launch {
namespace {

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 15> EXIT_CODE_NAMES = {{
    {0x00000000, "STATUS_SUCCESS (clean exit)"},
    {0x00000001, "TerminateProcess(generic, exit code 1)"},
    {0x40010004, "DBG_TERMINATE_PROCESS (debugger detached/killed - AC anti-debug action)"},
    {0x40010005, "DBG_CONTROL_C"},
    {0x80000003, "STATUS_BREAKPOINT (unhandled int 3 - AC tripwire or stale BP)"},
    {0xC0000005, "STATUS_ACCESS_VIOLATION"},
    {0xC00000FD, "STATUS_STACK_OVERFLOW"},
    {0xC0000135, "STATUS_DLL_NOT_FOUND"},
    {0xC0000139, "STATUS_ENTRYPOINT_NOT_FOUND"},
    {0xC0000142, "STATUS_DLL_INIT_FAILED"},
    {0xC000027B, "STATUS_STOWED_EXCEPTION (hidden WinRT/COM exception)"},
    {0xC0000374, "STATUS_HEAP_CORRUPTION"},
    {0xC0000409,
     "STATUS_STACK_BUFFER_OVERRUN (__fastfail / GS cookie - common AC __fastfail signature)"},
    {0xC0000417, "STATUS_INVALID_CRT_PARAMETER"},
    {0xC000041D, "STATUS_FATAL_USER_CALLBACK_EXCEPTION"},
}};

struct LocalTime {
  std::tm fields{};
  int millis = 0;
};

LocalTime to_local(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto since = when.time_since_epoch();
  auto secs = floor<seconds>(since);
  LocalTime local;
  local.millis = static_cast<int>(duration_cast<milliseconds>(since - secs).count());
  std::time_t t = static_cast<std::time_t>(secs.count());
  ::localtime_r(&t, &local.fields);
  return local;
}

void append_code(std::string& text, std::string_view prefix, std::optional<std::uint32_t> code) {
  if (!code) {
    text += fmt::format("{}exit_code=unavailable\n", prefix);
    return;
  }
  text += fmt::format("{}exit_code_dec={}\n", prefix, static_cast<std::int32_t>(*code));
  text += fmt::format("{}exit_code_unsigned={}\n", prefix, *code);
  text += fmt::format("{}exit_code_hex=0x{:08X}\n", prefix, *code);
  text += fmt::format("{}exit_code_name={}\n", prefix, exit_code_name(code).value_or("unknown"));
}

}  // namespace

std::optional<std::string_view> exit_code_name(std::optional<std::uint32_t> code) {
  if (!code) return std::nullopt;
  for (const auto& [value, name] : EXIT_CODE_NAMES) {
    if (value == *code) return name;
  }
  return std::nullopt;
}

std::string format_local_timestamp(std::chrono::system_clock::time_point when) {
  auto local = to_local(when);
  const auto& f = local.fields;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", f.tm_year + 1900, f.tm_mon + 1,
                     f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, local.millis);
}

std::string local_time_now() { return format_local_timestamp(clock().wall_now()); }

std::string observed_exit_log_name(std::uint32_t pid, std::chrono::system_clock::time_point when) {
  const auto& f = to_local(when).fields;
  return fmt::format("launcher_observed_exit_{}_{:04}{:02}{:02}_{:02}{:02}{:02}.log", pid,
                     f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
}

std::string observed_exit_log_text(const ObservedExit& exit) {
  std::string text = "=== LAUNCHER OBSERVED EXIT ===\nformat=1\n";
  text += fmt::format("pid={}\n", exit.pid);
  text += fmt::format("launched_at_local={}\n", exit.launched_at_local);
  text += fmt::format("exited_at_local={}\n", exit.exited_at_local);
  text += fmt::format("elapsed_ms={}\n", exit.elapsed_ms);
  append_code(text, "", exit.exit_code);
  if (exit.reattached) {
    text += "\n=== WRAPPER SHIM RE-ATTACH ===\n";
    text += fmt::format("rewatched_pid={}\n", exit.rewatched_pid);
    append_code(text, "rewatched_", exit.rewatched_exit_code);
  }
  if (exit.error) text += fmt::format("\nerror={}\n", *exit.error);
  text += "\ncaptured_by=zarn-launcher (native watchdog)\n";
  return text;
}

void write_observed_exit_log(const std::filesystem::path& crash_folder, const ObservedExit& exit) {
  std::error_code ec;
  std::filesystem::create_directories(crash_folder, ec);
  auto path = crash_folder / observed_exit_log_name(exit.pid, clock().wall_now());
  auto text = observed_exit_log_text(exit);
  // Its name can be foreseen, so a link may wait there: it is replaced, never written through;
  // crash_reports itself as a link is refused, as the crash upload's scan refuses it.
  (void)platform::replace_file_in_unlinked_folder(path, platform::text_bytes(text));
}

}  // namespace zarn::game_launch
