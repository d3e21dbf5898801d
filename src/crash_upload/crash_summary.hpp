#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_record.hpp"

namespace zarn::crash_upload {

// One outcome of an upload run: a report uploaded, failed, skipped or invalid.
struct CrashUploadReport {
  std::string folder_name;
  std::string status;
  std::optional<std::string> reason;
  std::optional<std::string> report_id;

  bool operator==(const CrashUploadReport&) const = default;

  static constexpr std::string_view RECORD = "CrashUploadReport";
  static constexpr auto fields() {
    using R = CrashUploadReport;
    return std::tuple{json::field("folder_name", &R::folder_name),
                      json::field("status", &R::status), json::field("reason", &R::reason),
                      json::field("report_id", &R::report_id)};
  }
};

// What an upload run did. Every counter rise but `scanned` and `eligible` adds one report, so
// `reports` always holds uploaded + failed + skipped + invalid entries.
struct CrashUploadSummary {
  std::uint64_t scanned = 0;
  std::uint64_t eligible = 0;
  std::uint64_t uploaded = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t invalid = 0;
  std::vector<CrashUploadReport> reports;

  void add_uploaded(std::string name, std::optional<std::string> reason, std::string report_id);
  void add_failed(std::string name, std::string reason, std::optional<std::string> report_id = {});
  void add_skipped(std::string name, std::string reason);
  void add_invalid(std::string name, std::string reason);

  static constexpr std::string_view RECORD = "CrashUploadSummary";
  static constexpr auto fields() {
    using R = CrashUploadSummary;
    return std::tuple{json::field("scanned", &R::scanned),   json::field("eligible", &R::eligible),
                      json::field("uploaded", &R::uploaded), json::field("failed", &R::failed),
                      json::field("skipped", &R::skipped),   json::field("invalid", &R::invalid),
                      json::field("reports", &R::reports)};
  }
};

CrashUploadReport report_entry_with_status(std::string name, std::string_view status,
                                           std::optional<std::string> reason,
                                           std::optional<std::string> report_id);

}  // namespace zarn::crash_upload
