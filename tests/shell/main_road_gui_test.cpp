// The main road through the real launcher window against the sample deployment: a folder typed in,
// checked, the sample game downloaded with a pause and a resume, the sample account signed in, the
// sample client played until it crashes, and on the next start its crash report uploaded. The
// game folder ends identical to the sample manifest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "gui_harness.hpp"
#include "sample_flow.hpp"
#include "slow_relay.hpp"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs zarn-invoke against the deployment and gives its answer's last line.
std::string invoke(const Deployment& d, const fs::path& work, const std::string& command,
                   const Json& args) {
  const fs::path args_file = work / "invoke-args.json";
  std::ofstream(args_file) << args.dump();
  const std::string line = std::string("'") + ZARN_INVOKE + "' --mirror '" + d.primary +
                           "' --fallback-mirror '" + d.fallback + "' --web-root '" + d.web_root +
                           "' --ca-file '" + d.ca + "' " + command + " '@" + args_file.string() +
                           "' 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const auto last = out.rfind('\n');
  return last == std::string::npos ? out : out.substr(last + 1);
}

class MainRoadGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  }

  std::unique_ptr<LauncherSession> start(const VirtualDisplay& display) {
    return std::make_unique<LauncherSession>(work_.path(), display.name(), work_ / "home",
                                             ZARN_APP_LAUNCHER);
  }

  test::TempDir work_;
};

TEST_F(MainRoadGuiTest, FolderDownloadSignInPlayAndCrashReportUpload) {
  Deployment deployment(work_.path());
  SlowRelay relay(port_of(deployment.primary), 256 * 1024);
  point_launchers_at(deployment, with_port(deployment.primary, relay.port()));
  // The sample client the launcher starts crashes at once and leaves a crash report.
  ::setenv("ZARN_SAMPLE_CLIENT", "--crash", 1);
  VirtualDisplay display(work_ / "xvfb.log");
  const fs::path chosen = work_ / "my games";
  fs::create_directories(chosen);
  fs::path game;

  {
    auto s = start(display);
    ASSERT_NO_FATAL_FAILURE(dismiss_directx_notice(*s));

    // The check finds the sample game missing; the new client is offered only its executable, the
    // old one the whole game.
    ASSERT_NO_FATAL_FAILURE(choose_folder(*s, chosen));
    ASSERT_TRUE(s->set_value("#login-client", "classic"));
    ASSERT_TRUE(status_is(*s, "Update Available", "6 files")) << status(*s) << "\n" << s->output();
    game = s->async_script("window.__ZARN_BRIDGE__.invoke('get_game_path').then(arguments[0]);")
               .get<std::string>();
    ASSERT_EQ(game.parent_path(), chosen) << game;

    // Download with progress, paused and resumed from the banner.
    ASSERT_TRUE(click_text(*s, ".play-btn", "UPDATE")) << status(*s);
    ASSERT_TRUE(s->has(".download-banner .banner-percent")) << status(*s) << "\n" << s->output();
    ASSERT_TRUE(eventually([&] {
      return s->script(
                 "return Number.parseInt(document.querySelector('.banner-percent')?.textContent ?? "
                 "'0') > 0;") == true;
    })) << "no progress shown: "
        << status(*s);
    ASSERT_TRUE(click_text(*s, ".banner-actions button", "Pause")) << "no Pause button";
    ASSERT_TRUE(eventually([&] { return s->text(".banner-title") == "Download paused"; }))
        << status(*s) << "\n"
        << s->output();
    ASSERT_TRUE(status_is(*s, "Download Paused", s->text(".status-pill"))) << status(*s);
    // Bytes already on their way may still land just after the pause.
    std::this_thread::sleep_for(500ms);
    const std::string paused_at = s->text(".banner-percent");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(s->text(".banner-percent"), paused_at) << "the download went on while paused";
    ASSERT_TRUE(click_text(*s, ".banner-actions button", "Resume")) << "no Resume button";
    ASSERT_TRUE(eventually(
        [&] { return status(*s).ends_with("| Verified | All files verified and ready | PLAY"); },
        90s))
        << "the download did not end ready: " << status(*s) << "\n"
        << s->output();
    ASSERT_TRUE(fs::exists(game / "ZarnClient.exe"));
    // The title names the sample game's version as a version.
    EXPECT_TRUE(std::regex_match(s->text(".status-title"), std::regex(R"(Zarn v\d+(\.\d+)+)")))
        << status(*s);

    ASSERT_NO_FATAL_FAILURE(sign_in_to_sample_account(*s));
    EXPECT_TRUE(s->has(".user-stats-panel"));

    // Play: the sample client starts, crashes and leaves its report; the status returns to ready.
    const std::string ready = status(*s);
    ASSERT_TRUE(click_text(*s, ".play-btn", "PLAY")) << status(*s);
    const auto report_ready = [&] {
      if (!fs::exists(game / "crash_reports")) return false;
      for (const auto& entry : fs::directory_iterator(game / "crash_reports"))
        if (fs::exists(entry.path() / "crash.json") && !fs::exists(entry.path() / "In_Progress"))
          return true;
      return false;
    };
    ASSERT_TRUE(eventually(report_ready))
        << "the client left no crash report: " << status(*s) << "\n"
        << s->output();
    ASSERT_TRUE(eventually([&] { return status(*s) == ready; }))
        << "after the client: " << status(*s) << "\nbefore: " << ready;
  }

  // The upload takes only a report left alone for 45 seconds: this one is made older.
  // The launcher keeps its own note of the exit beside the client's report folder.
  fs::path report;
  for (const auto& entry : fs::directory_iterator(game / "crash_reports"))
    if (fs::exists(entry.path() / "crash.json")) report = entry.path();
  const auto older = fs::file_time_type::clock::now() - 2min;
  fs::last_write_time(report, older);
  for (const auto& entry : fs::recursive_directory_iterator(report))
    fs::last_write_time(entry.path(), older);

  {
    // A second start uploads the report the client left.
    auto s = start(display);
    ASSERT_TRUE(eventually([&] { return fs::exists(report / "uploaded.json"); }, 60s))
        << "the crash report was not uploaded\n"
        << s->output();
    EXPECT_NE(read_text(report / "uploaded.json").find("\"server_report_id\": \"sample-report-1\""),
              std::string::npos)
        << read_text(report / "uploaded.json");
    EXPECT_TRUE(
        fs::exists(fs::path(deployment.state) / "web" / "crash_uploads" / "sample-report-1.json"));
  }

  // The game folder is the sample manifest's: a verify finds nothing to download.
  const std::string manifest =
      invoke(deployment, work_.path(), "download_manifest", Json::object());
  const Json parsed = Json::parse(manifest, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << manifest;
  EXPECT_EQ(invoke(deployment, work_.path(), "verify_files",
                   {{"gamePath", game.string()}, {"manifest", parsed}}),
            "[]");
}

}  // namespace
}  // namespace zarn::gui
