#include "game_launch/launch_markers.hpp"

#include <charconv>

#include <fmt/format.h>

#include "platform/files.hpp"

namespace zarn::game_launch {
namespace {

constexpr std::string_view WHITE_SPACE = " \t\n\r\f\v";

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(WHITE_SPACE);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(WHITE_SPACE);
  return text.substr(first, last - first + 1);
}

using platform::remove_quietly;

// A process id and a line feed, or the message of a refused start: far below this.
constexpr std::uint64_t MAX_MARKER_BYTES = 65'536;

// The marker's text once the script has written it. crash_reports is open to other programs,
// so a link, a second name, a FIFO or a device there is never read: it counts as no marker.
std::optional<std::string> read_marker(const std::filesystem::path& marker) {
  auto text = platform::read_launcher_file(marker, MAX_MARKER_BYTES, platform::OtherNames::Refused);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

}  // namespace

std::filesystem::path launched_pid_marker_path(const GameFolder& game_folder,
                                               std::uint32_t launcher_pid) {
  return game_folder / CRASH_REPORTS_FOLDER / fmt::format(".launched_pid_{}.txt", launcher_pid);
}

std::filesystem::path launch_error_marker_path(const GameFolder& game_folder,
                                               std::uint32_t launcher_pid) {
  return game_folder / CRASH_REPORTS_FOLDER / fmt::format(".launch_error_{}.txt", launcher_pid);
}

std::string launch_file_text(std::int64_t unix_millis, std::uint32_t launcher_pid) {
  return fmt::format("zarn-launch 1 {} {}", unix_millis < 0 ? 0 : unix_millis, launcher_pid);
}

std::optional<std::uint32_t> parse_pid_marker(std::string_view text) {
  // Until its line feed is there the script may still be writing the number.
  if (!text.ends_with('\n')) return std::nullopt;
  auto digits = trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc{} || end != digits.data() + digits.size() || pid == 0) return std::nullopt;
  return pid;
}

Result<std::uint32_t> wait_for_hand_off(const std::filesystem::path& pid_marker,
                                        const std::filesystem::path& error_marker,
                                        Clock::Instant deadline) {
  while (true) {
    if (clock().now() >= deadline) return fail(std::string(HAND_OFF_TIMED_OUT));
    if (auto refusal = read_marker(error_marker)) {
      remove_quietly(error_marker);
      auto message = trim(*refusal);
      if (message.empty()) return fail(std::string(START_REFUSED));
      return fail(fmt::format("{}: {}", START_REFUSED, message));
    }
    if (auto text = read_marker(pid_marker)) {
      if (auto pid = parse_pid_marker(*text)) {
        remove_quietly(pid_marker);
        return *pid;
      }
    }
    clock().sleep_until(std::min(clock().now() + HAND_OFF_PAUSE, deadline));
  }
}

}  // namespace zarn::game_launch
