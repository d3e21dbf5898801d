#pragma once

#include "command/services.hpp"
#include "common/result.hpp"
#include "crash_upload/crash_summary.hpp"
#include "crash_upload/upload_run_state.hpp"

namespace zarn::crash_upload {

// Goes once through the game folder's crash_reports, uploading each ready report as it is
// met. Fails only when crash_reports cannot be inspected or listed; a missing, linked or
// misplaced crash_reports gives an empty summary.
[[nodiscard]] Result<CrashUploadSummary> scan_and_upload_crash_reports(
    const command::Services& services, const RunParameters& params);

}  // namespace zarn::crash_upload
