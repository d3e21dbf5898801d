#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "platform/files.hpp"

namespace zarn::crash_upload {

// A report file as the scan kept it; the upload reads only the very file the scan examined.
struct ReportFile {
  std::filesystem::path path;  // canonical
  platform::FileIdentity identity;
  std::uint64_t size = 0;
};

// A crash report that passed every rule, ready to be sent.
struct PendingCrashReport {
  std::filesystem::path marker_path;
  std::filesystem::path report_dir;
  std::string folder_name;
  std::vector<ReportFile> files;
  Json metadata;
  std::uint64_t total_bytes = 0;
};

}  // namespace zarn::crash_upload
