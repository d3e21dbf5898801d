#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "crash_upload/pending_report.hpp"

namespace zarn::crash_upload {

// Whether a marker was written on upload day `today`. A marker that is missing, a link, a
// folder, too large or has no readable time is simply not today's; an error means it could
// not be read or parsed.
[[nodiscard]] Result<bool> read_uploaded_marker(const std::filesystem::path& path,
                                                std::uint64_t today);

// The marker's text: keys in ascending order, two-space indented, no final line feed.
std::string uploaded_marker_text(std::string_view report_id, std::uint64_t uploaded_at);

// Writes the marker of an accepted report beside it, refusing every target outside the
// report's own folder; the error is the cause the summary records.
[[nodiscard]] Status write_uploaded_marker(const PendingCrashReport& report,
                                           const std::filesystem::path& crash_dir,
                                           std::string_view report_id);

}  // namespace zarn::crash_upload
