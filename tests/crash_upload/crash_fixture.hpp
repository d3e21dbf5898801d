#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_folders.hpp"
#include "support/web_standin/crash_uploads.hpp"
#include "web_api/web_fixture.hpp"

namespace zarn::test {

namespace fs = std::filesystem;

// A wall clock a test sets to the second; sleeps end at once.
class WallClock : public Clock {
 public:
  explicit WallClock(std::int64_t unix_seconds) : wall_(std::chrono::seconds(unix_seconds)) {}
  Instant now() override { return Instant{}; }
  std::chrono::system_clock::time_point wall_now() override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  void sleep_until(Instant) override {}
  void set(std::int64_t unix_seconds) {
    std::lock_guard lock(mutex_);
    wall_ = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
  }

 private:
  std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
};

// 2027-01-15 08:00:00 UTC, upload day 20833.
inline constexpr std::int64_t NOW = 1'800'000'000;
inline constexpr std::uint64_t TODAY = 20833;

inline constexpr std::string_view GOOD_CRASH_JSON =
    R"({"exception_code":"0xC0000005","exception_module":"ZarnClient.exe","crash_timestamp":1799999000})";

// A game folder with the classic client beside the launcher's executable and a crash_reports
// folder, the stand-in web service, and a clock at NOW. Files written through the fixture are a
// minute old unless a test says otherwise.
class CrashUploadTest : public WebServiceTest {
 public:
  void SetUp() override {
    WebServiceTest::SetUp();
    set_clock_for_tests(clock_);
    fs::create_directories(crash());
    write_file(game() / "Zarn.exe", "MZ");
    use_launcher_folder(game());
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    WebServiceTest::TearDown();
  }

  // The launcher's executable lies in `folder`.
  void use_launcher_folder(const fs::path& folder) {
    auto services = launcher_services_copy();
    services->http.trusted_ca_file = standin().certificates().ca_file;
    services->web = {standin().site_root(), std::chrono::seconds(20), std::chrono::seconds(20)};
    services->running_launcher.executable_path = [folder]() -> Result<fs::path> {
      return folder / "zarn-launcher.exe";
    };
    use_services(std::move(services));
  }

  fs::path game() const { return root_ / "Zarn"; }
  fs::path crash() const { return game() / "crash_reports"; }

  // Writes a file under crash_reports, `age` old.
  void put(const std::string& rel, std::string_view content,
           std::chrono::seconds age = std::chrono::seconds(60)) {
    auto path = crash() / rel;
    fs::create_directories(path.parent_path());
    write_file(path, content);
    age_of(rel, age);
    if (path.parent_path() != crash())
      age_of(path.parent_path().lexically_relative(crash()).string(), age);
  }
  // Sets the last write of a file or folder under crash_reports to `age` before NOW.
  void age_of(const std::string& rel, std::chrono::seconds age) {
    auto when = std::chrono::system_clock::time_point(std::chrono::seconds(NOW)) - age;
    fs::last_write_time(crash() / rel, std::chrono::file_clock::from_sys(when));
  }
  // A folder report with crash.json, a minidump and a log, ready to send.
  void good_folder(const std::string& name, std::string_view crash_json = GOOD_CRASH_JSON) {
    put(name + "/crash.json", crash_json);
    put(name + "/crash.dmp", "MDMP-bytes");
    put(name + "/game.log", "not sent");
  }

  Json run(Json args = Json::object()) {
    auto answer = invoke("upload_pending_crash_reports", std::move(args));
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? answer.value() : Json();
  }

  std::vector<CrashUpload> uploads() const { return crash_uploads(*standin_); }

  std::shared_ptr<WallClock> clock_ = std::make_shared<WallClock>(NOW);
  UserDataFolders folders_;
  TempDir root_;
};

// One entry of `reports` as folder name, status and reason ("" for none).
struct Entry {
  std::string folder_name;
  std::string status;
  std::string reason;
  bool operator==(const Entry&) const = default;
};

inline std::vector<Entry> entries_of(const Json& summary) {
  std::vector<Entry> out;
  for (const auto& r : summary.at("reports"))
    out.push_back({r.at("folder_name").get<std::string>(), r.at("status").get<std::string>(),
                   r.at("reason").is_null() ? "" : r.at("reason").get<std::string>()});
  return out;
}

inline std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{" << e.folder_name << ", " << e.status << ", " << e.reason << "}";
}

}  // namespace zarn::test
