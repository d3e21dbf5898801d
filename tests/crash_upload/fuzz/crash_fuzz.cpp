// Feeds arbitrary bytes to the crash-report readers: as a crash.json body (read, then searched
// for the members an upload sends), and as the name of a file the scan meets in crash_reports.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crash_upload/report_json.hpp"
#include "crash_upload/report_paths.hpp"

namespace {

using namespace zarn::crash_upload;

void require(bool condition) {
  if (!condition) std::abort();
}

void read_metadata(std::string_view text) {
  auto metadata = parse_report_json(text, CRASH_JSON);
  if (!metadata) return;
  (void)has_exception_metadata(*metadata);
  (void)find_json_text(*metadata, {"minidump_status", "minidumpStatus"});
  (void)find_json_text(*metadata, {"exception_code", "exceptionCode", "exception"});
}

// A name splits into its stem and extension around one dot, losing nothing.
void read_name(std::string_view text) {
  auto name = entry_name(fs::path(std::string(text)));
  auto parts = split_name(name.text);
  std::string joined(parts.stem);
  if (parts.extension) joined += "." + std::string(*parts.extension);
  require(joined == name.text);
  if (parts.extension) {
    if (auto kind = file_kind(*parts.extension)) require(largest_file(*kind) > 0);
  }
  (void)content_type_of(name.text);
  (void)normalize_json_key(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  read_metadata(text);
  read_name(text);
  return 0;
}
