// Feeds arbitrary bytes to the readers of the crash upload's own files in a real crash_reports
// folder: the bytes before the first NUL as the daily state file, the rest as a report folder's
// uploaded marker and as a flat report's marker. Whatever they hold, the day's count stays
// within the cap and counts a marker only when the marker reader says it is today's.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "crash_upload/daily_cap.hpp"
#include "crash_upload/report_paths.hpp"
#include "crash_upload/upload_markers.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zarn::crash_upload;

// 2027-01-15T08:00:00Z, upload day 20833: the dictionary names both.
constexpr std::int64_t NOW = 1'800'000'000;

void require(bool condition) {
  if (!condition) std::abort();
}

class FixedClock : public zarn::Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(NOW));
  }
  void sleep_until(Instant) override {}
};

const fs::path& crash_dir() {
  static const zarn::test::TempDir dir;
  static const fs::path folder = [] {
    zarn::set_clock_for_tests(std::make_shared<FixedClock>());
    fs::create_directories(dir / "crash_reports" / "report-1");
    return dir / "crash_reports";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto nul = bytes.find('\0');
  std::string_view state = bytes.substr(0, nul);
  std::string_view marker = nul == std::string_view::npos ? "" : bytes.substr(nul + 1);
  const fs::path& dir = crash_dir();
  const std::uint64_t today = upload_day(NOW);
  zarn::test::write_file(dir / STATE_FILE, state);
  zarn::test::write_file(dir / "report-1" / FOLDER_MARKER, marker);
  zarn::test::write_file(dir / ("flat" + std::string(FLAT_MARKER_SUFFIX)), marker);

  auto read = read_uploaded_marker(dir / "report-1" / FOLDER_MARKER, today);
  auto counted = establish_daily_count(dir);
  require(counted.day_index == today && counted.successful_uploads <= DAILY_CAP);
  if (read && *read) require(counted.successful_uploads >= 2);
  // What the launcher writes reads back as written.
  auto text = daily_state_text(counted);
  zarn::test::write_file(dir / STATE_FILE, text);
  zarn::test::write_file(dir / "report-1" / FOLDER_MARKER, "");
  zarn::test::write_file(dir / ("flat" + std::string(FLAT_MARKER_SUFFIX)), "");
  require(establish_daily_count(dir) == counted);
  return 0;
}
