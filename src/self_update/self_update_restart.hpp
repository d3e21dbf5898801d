#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// The start-up record of a launch that the launcher's own updater started: the program's
// start-up sets it, the self-update code reads it.
namespace zarn {

struct SelfUpdateRestart {
  std::optional<std::string> expected_sha1;  // 40 lower-case hexadecimal digits
  std::optional<std::uint32_t> old_pid;
  friend bool operator==(const SelfUpdateRestart&, const SelfUpdateRestart&) = default;
};

namespace detail {
inline std::optional<SelfUpdateRestart> g_self_update_restart;
inline std::atomic<bool> g_self_update_restart_set{false};
}  // namespace detail

// SELF_UPDATE_RESTART: set once early in start-up, while the process has a single thread, and
// only read afterwards, from any thread, without a lock. Later calls change nothing and give
// false.
inline bool set_self_update_restart(std::optional<SelfUpdateRestart> record) {
  if (detail::g_self_update_restart_set.exchange(true)) return false;
  detail::g_self_update_restart = std::move(record);
  return true;
}

inline const std::optional<SelfUpdateRestart>& self_update_restart() {
  return detail::g_self_update_restart;
}

inline bool started_by_updater() { return self_update_restart().has_value(); }

}  // namespace zarn
