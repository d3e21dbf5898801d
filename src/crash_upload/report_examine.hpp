#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "crash_upload/pending_report.hpp"
#include "crash_upload/upload_run_state.hpp"

// How the scan decides about one report: ready (a report to send), not ready yet (none), or
// invalid (the error, the reason the summary records).
namespace zarn::crash_upload {

using Examined = Result<std::optional<PendingCrashReport>>;

// A report folder directly inside crash_reports, by its canonical path and its listed name.
Examined examine_report_folder(const UploadRun& run, const std::filesystem::path& folder,
                               const std::string& name);

// The files directly in crash_reports that share the stem `name`, in the order listed.
Examined examine_flat_group(const UploadRun& run, const std::string& name,
                            const std::vector<std::filesystem::path>& paths);

// Whether the newest write lies at least the settle time in the past (and not in the future).
bool settled(const UploadRun& run, std::filesystem::file_time_type newest);

bool minidump_succeeded(const Json& metadata);

}  // namespace zarn::crash_upload
