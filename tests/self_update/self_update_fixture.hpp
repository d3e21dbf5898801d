#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/services.hpp"
#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/process_state.hpp"
#include "platform/app_exit.hpp"
#include "platform/crypto/digest.hpp"
#include "self_update/build_stamp.hpp"
#include "self_update/ledger.hpp"
#include "self_update/running_launcher.hpp"
#include "self_update/staged_update.hpp"
#include "stand_in/mirror.hpp"
#include "support/instant_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_commands.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::self_update::test_support {

constexpr std::uint64_t RUNNING_BUILD = 100;
constexpr std::uint64_t NEW_BUILD = 200;

// A launcher program of a given build: a script that notes how it was started.
inline std::string launcher_program(std::uint64_t build, std::string_view extra = "") {
  return "#!/bin/sh\n# ZARN-LAUNCHER-BUILD:" + std::to_string(build) +
         ";\nprintf '%s' \"$ZARN_LAUNCHER_SELF_UPDATED\" > \"$(dirname \"$0\")/started.tmp\"\n"
         "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n" +
         std::string(extra);
}

// A running launcher of build 100 in a folder of its own, two stand-in mirrors that publish
// build 200, the ledger in a fresh user folder, and recorders for events and the exit request.
class SelfUpdateTest : public ::testing::Test {
 public:
  void SetUp() override {
    process_state::reset_all_for_tests();
    use_stamp_text("ZARN-LAUNCHER-BUILD:" + std::to_string(RUNNING_BUILD) + ";");
    use_restarted(false);
    use_executable_path(exe());
    services_->http.trusted_ca_file = test::HttpServer::ca_file();
    services_->mirrors = {primary.base(), fallback.base()};
    set_clock_for_tests(instant);
    services_->events = [this](std::string_view name, const Json& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload});
    };
    platform::set_exit_requester([this](int code) {
      std::lock_guard lock(mutex_);
      exit_codes_.push_back(code);
      return true;
    });
    put_running(launcher_program(RUNNING_BUILD));
    publish(launcher_program(NEW_BUILD));
  }
  void TearDown() override {
    platform::set_exit_requester(nullptr);
    set_clock_for_tests(nullptr);
    process_state::reset_all_for_tests();
  }

  // What the self-update is handed: the launcher's own services with this test's running
  // launcher, mirrors, certificate authority and event recorder.
  const command::Services& services() const { return *services_; }
  const command::RunningLauncher& running() const { return services_->running_launcher; }
  void use_stamp_text(std::string text) {
    services_->running_launcher.stamp_text = std::move(text);
  }
  void use_restarted(bool restarted) {
    services_->running_launcher.restarted_by_updater = restarted;
  }
  void use_executable_path(std::filesystem::path path) {
    services_->running_launcher.executable_path = [path]() -> Result<std::filesystem::path> {
      return path;
    };
  }

  std::filesystem::path exe() const { return launcher / "Zarn-Launcher"; }
  std::filesystem::path staged() const { return launcher / "zarn-launcher.exe.update"; }
  std::filesystem::path marker() const { return launcher / "zarn-launcher.exe.update.verified"; }
  std::filesystem::path download() const { return launcher / "zarn-launcher.exe.update.tmp"; }
  std::filesystem::path batch() const { return launcher / "_zarn_updater.bat"; }

  void put_running(const std::string& content) {
    test::write_file(exe(), content);
    std::filesystem::permissions(exe(), std::filesystem::perms(0755));
    running_sha1 = digest::sha1_hex(content);
  }

  // The manifest lists the launcher with `entry_build` and serves `content` on both mirrors.
  void publish(const std::string& content, std::optional<std::uint64_t> entry_build = NEW_BUILD,
               std::optional<std::uint64_t> listed_size = std::nullopt) {
    published = content;
    new_sha1 = primary.put_object("zarn-launcher.exe", content);
    fallback.put_object("zarn-launcher.exe", content);
    Json entry = {{"path", "zarn-launcher.exe"},
                  {"size", listed_size.value_or(content.size())},
                  {"sha1", new_sha1},
                  {"required", true}};
    if (entry_build) entry["build"] = *entry_build;
    Json manifest = {
        {"version", "1"},
        {"files",
         Json::array(
             {{{"path", "Data.wz"}, {"size", 1}, {"sha1", "x"}, {"required", true}}, entry})}};
    primary.set_manifest(manifest.dump());
    fallback.set_manifest(manifest.dump());
  }

  // Leaves a verified staged update of the published build beside the launcher.
  void stage(const std::string& content, std::optional<std::string> marker_text = std::nullopt) {
    test::write_file(staged(), content);
    std::filesystem::permissions(staged(), std::filesystem::perms(0755));
    test::write_file(marker(), marker_text.value_or(format_update_marker(
                                   digest::sha1_hex(content), content.size(), NEW_BUILD)));
  }

  std::string object_key() const {
    return test::StandInMirror::object_key(new_sha1, "zarn-launcher.exe");
  }
  std::size_t manifest_requests() {
    return primary.requests("manifest.json") + fallback.requests("manifest.json");
  }
  std::size_t object_requests() {
    return primary.requests(object_key()) + fallback.requests(object_key());
  }

  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exit_codes() {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }
  AttemptEntry only_entry() {
    auto ledger = load_attempt_ledger();
    EXPECT_EQ(ledger.entries.size(), 1u);
    return ledger.entries.empty() ? AttemptEntry{} : ledger.entries.front();
  }
  std::string key() const { return normalize_exe_path(exe()); }

  test::UserDataFolders folders;
  test::TempDir root;
  std::filesystem::path launcher = [this] {
    auto p = root.path() / "Zarn Launcher";
    std::filesystem::create_directories(p);
    return p;
  }();
  std::shared_ptr<test::InstantClock> instant = std::make_shared<test::InstantClock>();
  test::StandInMirror primary;
  test::StandInMirror fallback;
  std::string running_sha1, new_sha1, published;

 private:
  std::shared_ptr<command::Services> services_ = test::launcher_services_copy();
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<int> exit_codes_;
};

inline bool present(const std::filesystem::path& p) { return std::filesystem::exists(p); }

}  // namespace zarn::self_update::test_support
