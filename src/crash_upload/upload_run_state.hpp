#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "command/services.hpp"
#include "common/secret_text.hpp"
#include "crash_upload/crash_summary.hpp"
#include "crash_upload/daily_cap.hpp"

namespace zarn::crash_upload {

inline constexpr std::chrono::seconds SETTLE_TIME{45};

// What a run is started with.
struct RunParameters {
  std::optional<std::int64_t> user_id;
  std::filesystem::path game_folder;
  std::optional<SecretText> token;
  std::chrono::seconds settle_time = SETTLE_TIME;
  std::string upload_url;
};

// What one run keeps while it goes through the folder; only the run's own task touches it.
struct UploadRun {
  const command::Services& services;
  const RunParameters& params;
  std::filesystem::path game_dir;   // canonical
  std::filesystem::path crash_dir;  // canonical
  CrashUploadDailyState daily;
  CrashUploadSummary summary;
};

}  // namespace zarn::crash_upload
