#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "command/services.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"

namespace zarn::self_update {

inline constexpr std::string_view LAUNCHER_UPDATE_PROGRESS_EVENT = "launcher-update-progress";
inline constexpr int MAX_DOWNLOAD_ATTEMPTS = 3;

struct LauncherUpdateProgress {
  std::int32_t attempt = 0;
  std::uint64_t bytes_downloaded = 0;
  float progress = 0;
  std::uint64_t total_bytes = 0;

  static constexpr std::string_view RECORD = "LauncherUpdateProgress";
  static constexpr auto fields() {
    using R = LauncherUpdateProgress;
    return std::tuple{
        json::field("attempt", &R::attempt), json::field("bytes_downloaded", &R::bytes_downloaded),
        json::field("progress", &R::progress), json::field("total_bytes", &R::total_bytes)};
  }
};

// Downloads the published launcher, proves it and stages it with its marker beside the
// running one.
[[nodiscard]] Status download_launcher_update_standalone(const command::Services& services);

// LAUNCHER_UPDATE_CANCEL: asks a running download to stop at its next cancellation point.
void cancel_launcher_update();

}  // namespace zarn::self_update
