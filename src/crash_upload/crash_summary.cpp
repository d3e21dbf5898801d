#include "crash_upload/crash_summary.hpp"

#include <utility>

namespace zarn::crash_upload {

CrashUploadReport report_entry_with_status(std::string name, std::string_view status,
                                           std::optional<std::string> reason,
                                           std::optional<std::string> report_id) {
  return {std::move(name), std::string(status), std::move(reason), std::move(report_id)};
}

void CrashUploadSummary::add_uploaded(std::string name, std::optional<std::string> reason,
                                      std::string report_id) {
  ++uploaded;
  reports.push_back(report_entry_with_status(std::move(name), "uploaded", std::move(reason),
                                             std::move(report_id)));
}

void CrashUploadSummary::add_failed(std::string name, std::string reason,
                                    std::optional<std::string> report_id) {
  ++failed;
  reports.push_back(
      report_entry_with_status(std::move(name), "failed", std::move(reason), std::move(report_id)));
}

void CrashUploadSummary::add_skipped(std::string name, std::string reason) {
  ++skipped;
  reports.push_back(report_entry_with_status(std::move(name), "skipped", std::move(reason), {}));
}

void CrashUploadSummary::add_invalid(std::string name, std::string reason) {
  ++invalid;
  reports.push_back(report_entry_with_status(std::move(name), "invalid", std::move(reason), {}));
}

}  // namespace zarn::crash_upload
