// A download as the player watches it in the real window, from slowed stand-in mirrors: the
// banner shows the speed and the time left from its start to its end, the status line names the
// file the banner names, and mirrors that go down mid-download leave an error that keeps to the
// action bar.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui_harness.hpp"
#include "sample_flow.hpp"
#include "slow_relay.hpp"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the banner and the status line show at one moment, read in one go.
constexpr const char* DOWNLOAD_VIEW = R"JS(
  const part = (css) => document.querySelector(css)?.textContent.trim() ?? null;
  return { speed: part('.banner-speed'), file: part('.banner-file'), detail: part('.status-detail'),
           percent: Number.parseInt(part('.banner-percent') ?? '0') };
)JS";

// Whether every part of the action bar is in sight, side by side, and the folder text readable.
constexpr const char* ACTION_BAR_FITS = R"JS(
  const box = (css) => document.querySelector(css).getBoundingClientRect();
  const [status, folder, play] = ['.action-status', '.action-folder', '.action-play'].map(box);
  const path = document.querySelector('.status-path')?.getBoundingClientRect();
  return status.right <= folder.left + 0.5 && folder.right <= play.left + 0.5 &&
         play.right <= innerWidth + 0.5 && (!path || path.width >= 60);
)JS";

class DownloadViewGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  }
  test::TempDir work_;
};

fs::path screenshot_dir() {
  const char* dir = std::getenv("ZARN_SCREENSHOT_DIR");
  fs::path path = dir != nullptr ? fs::path(dir) : fs::temp_directory_path() / "zarn-screenshots";
  fs::create_directories(path);
  return path;
}

// A picture for the eye; WebDriver cannot take one on every display, which is no fault of the
// window.
void look_at(LauncherSession& s, const std::string& name) {
  try {
    s.save_screenshot(screenshot_dir() / name);
  } catch (const std::exception& e) {
    std::cout << "no screenshot " << name << ": " << e.what() << "\n";
  }
}

TEST_F(DownloadViewGuiTest, SpeedAndFileThroughoutThenMirrorsLostMidDownload) {
  Deployment deployment(work_.path());
  SlowRelay primary(port_of(deployment.primary), 160 * 1024);
  SlowRelay fallback(port_of(deployment.fallback), 160 * 1024);
  point_launchers_at(deployment, with_port(deployment.primary, primary.port()));
  ::setenv("ZARN_TEST_FALLBACK_MIRROR", with_port(deployment.fallback, fallback.port()).c_str(), 1);
  VirtualDisplay display(work_ / "xvfb.log");
  LauncherSession s(work_.path(), display.name(), work_ / "home", ZARN_APP_LAUNCHER);
  ASSERT_NO_FATAL_FAILURE(dismiss_directx_notice(s));
  fs::create_directories(work_ / "games");
  ASSERT_NO_FATAL_FAILURE(choose_folder(s, work_ / "games"));
  ASSERT_TRUE(s.set_value("#login-client", "classic"));
  ASSERT_TRUE(status_is(s, "Update Available", "6 files")) << status(s);

  ASSERT_TRUE(click_text(s, ".play-btn", "UPDATE")) << status(s);
  ASSERT_TRUE(s.has(".download-banner .banner-speed")) << status(s) << "\n" << s.output();
  // Watched until the last file, published in parts, is well under way.
  std::vector<Json> seen;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    Json view = s.script(DOWNLOAD_VIEW);
    if (view["speed"].is_null()) break;
    seen.push_back(view);
    if (view["file"].get<std::string>().starts_with("data/Map.wz (part 3)")) break;
    std::this_thread::sleep_for(150ms);
  }
  ASSERT_FALSE(seen.empty());
  ASSERT_TRUE(seen.back()["file"].get<std::string>().starts_with("data/Map.wz (part"))
      << "the download ended before its last file: " << seen.back().dump() << "\n"
      << status(s);
  int measured = 0;
  bool time_left = false;
  for (const Json& view : seen) {
    const std::string file = view["file"].get<std::string>();
    EXPECT_EQ(view["detail"], view["file"])
        << "the status line and the banner name different files";
    // Until two readings of the bytes exist there is no speed; from then on it is always shown.
    if (measured == 0 && view["speed"] == "0 KB/s") continue;
    ++measured;
    EXPECT_NE(view["speed"], "0 KB/s") << "no speed shown while downloading " << file;
    if (view["speed"].get<std::string>().find(" - ") != std::string::npos) time_left = true;
  }
  EXPECT_GT(measured, 10) << "too few looks at the download";
  EXPECT_TRUE(time_left) << "no time left was ever shown";

  // Both mirrors go down: the run fails and its long error keeps to the action bar.
  primary.cut();
  fallback.cut();
  ASSERT_TRUE(status_is(s, "Error", "Action Required", 90s)) << status(s) << "\n" << s.output();
  EXPECT_EQ(s.script(ACTION_BAR_FITS), true) << status(s);
  look_at(s, "download-error-1280x720.png");
}

}  // namespace
}  // namespace zarn::gui
