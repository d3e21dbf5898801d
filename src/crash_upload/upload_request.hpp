#pragma once

#include "crash_upload/pending_report.hpp"
#include "crash_upload/upload_run_state.hpp"

namespace zarn::crash_upload {

inline constexpr std::string_view LAUNCHER_VERSION = "0.1.0";
// The game is a Windows program, whatever system runs the launcher beside it.
inline constexpr std::string_view OS_INFO = "windows-x86_64";

// Sends one ready report unless today's cap is reached, then records the outcome in the run's
// summary; on success it also raises the day's count and writes the report's marker. No
// failure ends the run.
void upload_crash_report(UploadRun& run, const PendingCrashReport& report);

}  // namespace zarn::crash_upload
