// A download as the player watches it in the real window, from slowed stand-in mirrors: the
// banner shows the speed and the time left from its start to its end, the status line names the
// file the banner names, and mirrors that go down mid-download leave an error that keeps to the
// action bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui_harness.hpp"
#include "sample_flow.hpp"
#include "slow_relay.hpp"
#include "x_screen.hpp"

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

// The status detail and the banner's head as the page lays them out, once the page has drawn
// twice since the last change: their texts and their boxes within the view, whole pixels only.
constexpr const char* DRAWN_DOWNLOAD_VIEW = R"JS(
  const done = arguments[0];
  const area = (css) => {
    const node = document.querySelector(css);
    if (!node) return null;
    const box = node.getBoundingClientRect();
    const [left, top] = [Math.ceil(box.left), Math.ceil(box.top)];
    return { text: node.textContent.trim(), x: left, y: top,
             width: Math.floor(box.right) - left, height: Math.floor(box.bottom) - top };
  };
  requestAnimationFrame(() => requestAnimationFrame(() =>
    done({ detail: area('.status-detail'), banner: area('.banner-head') })));
)JS";

// The sample deployment with both its mirrors behind relays of 160 KiB/s, and the launchers
// pointed at the relays.
struct SlowMirrors {
  explicit SlowMirrors(const fs::path& work)
      : deployment(work),
        primary(port_of(deployment.primary), 160 * 1024),
        fallback(port_of(deployment.fallback), 160 * 1024) {
    point_launchers_at(deployment, with_port(deployment.primary, primary.port()));
    ::setenv("ZARN_TEST_FALLBACK_MIRROR", with_port(deployment.fallback, fallback.port()).c_str(),
             1);
  }
  Deployment deployment;
  SlowRelay primary;
  SlowRelay fallback;
};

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
  SlowMirrors mirrors(work_.path());
  auto& [deployment, primary, fallback] = mirrors;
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

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Every text the banner's detail shows from now on, recorded as the page changes it.
constexpr const char* RECORD_BANNER_FILE = R"JS(
  window.bannerFiles = [];
  const note = () => {
    const text = document.querySelector('.banner-file')?.textContent.trim();
    if (text && window.bannerFiles.at(-1) !== text) window.bannerFiles.push(text);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
)JS";

// The page is loaded again during a download, as the shell does when its web process ended: the
// new page shows the download under way, pausable and cancellable, offers no second one and checks
// the folder once the run has ended. Around it, what the page shows before it knows: the options of
// a new folder and the progress of a new check.
TEST_F(DownloadViewGuiTest, APageReloadedMidDownloadShowsTheRunUnderWay) {
  SlowMirrors mirrors(work_.path());
  VirtualDisplay display(work_ / "xvfb.log");
  LauncherSession s(work_.path(), display.name(), work_ / "home", ZARN_APP_LAUNCHER);
  ASSERT_NO_FATAL_FAILURE(dismiss_directx_notice(s));
  fs::create_directories(work_ / "games");
  ASSERT_NO_FATAL_FAILURE(choose_folder(s, work_ / "games"));
  // The check has just written the new folder's config.ini, with the classic chat.
  EXPECT_TRUE(eventually([&] {
    const auto pressed = s.texts(".options-panel .option-btn.active");
    return !pressed.empty() && pressed.front() == "Classic Chat";
  })) << testing::PrintToString(s.texts(".options-panel .option-btn.active"));
  ASSERT_TRUE(s.set_value("#login-client", "classic"));
  ASSERT_TRUE(status_is(s, "Update Available", "6 files")) << status(s);

  ASSERT_TRUE(click_text(s, ".play-btn", "UPDATE")) << status(s);
  ASSERT_TRUE(eventually([&] { return s.script(DOWNLOAD_VIEW)["percent"].get<int>() >= 5; }, 60s))
      << status(s);
  // The page starts afresh while the launcher's download goes on, as when the shell loads it
  // again after its web process ended (WebDriver's session ends with the web process).
  s.script("setTimeout(() => location.reload(), 0);");
  s.wait_for_page();
  ASSERT_TRUE(s.has(".download-banner")) << status(s);
  const auto title_is = [&](const std::string& title) {
    return eventually([&] { return status(s).starts_with(title + " | "); });
  };
  ASSERT_TRUE(title_is("Downloading Update")) << status(s);
  EXPECT_EQ(s.texts(".download-banner button"), (std::vector<std::string>{"Pause", "Cancel"}));
  EXPECT_EQ(s.text(".play-btn"), "DOWNLOADING");
  EXPECT_TRUE(eventually([&] { return s.text(".banner-file").starts_with("data/"); })) << status(s);

  // Paused, the banner says so in place of the last speed and time.
  ASSERT_TRUE(click_text(s, ".download-banner button", "Pause"));
  ASSERT_TRUE(eventually([&] { return s.text(".banner-speed") == "Paused"; })) << status(s);
  EXPECT_TRUE(title_is("Download Paused")) << status(s);
  ASSERT_TRUE(click_text(s, ".download-banner button", "Resume"));
  ASSERT_TRUE(status_is(s, "Zarn v1.4.2", "Verified", 120s)) << status(s) << "\n" << s.output();
  EXPECT_EQ(count_of(s.output(), "Emitting initial progress for"), 1u) << s.output();

  // A new check starts from nothing, not from where the last one ended.
  s.script(RECORD_BANNER_FILE);
  ASSERT_TRUE(click_text(s, ".folder-controls button", "Check"));
  ASSERT_TRUE(status_is(s, "Zarn v1.4.2", "Verified", 60s)) << status(s);
  const Json seen = s.script("return window.bannerFiles;");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "Preparing...") << seen.dump();
}

// What one area showed on screen for each text it held.
struct DrawnTexts {
  std::map<std::string, std::vector<std::uint32_t>> pixels;

  void add(const std::string& text, std::vector<std::uint32_t> shown) {
    pixels[text] = std::move(shown);
  }
  // The texts that showed on screen exactly as another text did.
  std::vector<std::string> drawn_alike() const {
    std::vector<std::string> alike;
    for (auto a = pixels.begin(); a != pixels.end(); ++a)
      for (auto b = std::next(a); b != pixels.end(); ++b)
        if (a->second == b->second) alike.push_back(a->first + " / " + b->first);
    return alike;
  }
};

ScreenRect on_screen(const Json& window, const Json& area) {
  return {window["x"].get<int>() + area["x"].get<int>(),
          window["y"].get<int>() + area["y"].get<int>(), area["width"].get<int>(),
          area["height"].get<int>()};
}

// The screen, not only the page, shows each file the download moves on to: the pixels of the
// status detail change with its text, as those of the banner's head do.
TEST_F(DownloadViewGuiTest, TheStatusDetailOnScreenFollowsTheFile) {
  SlowMirrors mirrors(work_.path());
  VirtualDisplay display(work_ / "xvfb.log");
  LauncherSession s(work_.path(), display.name(), work_ / "home", ZARN_APP_LAUNCHER);
  ScreenReader screen(display.name());
  ASSERT_NO_FATAL_FAILURE(dismiss_directx_notice(s));
  fs::create_directories(work_ / "games");
  ASSERT_NO_FATAL_FAILURE(choose_folder(s, work_ / "games"));
  ASSERT_TRUE(s.set_value("#login-client", "classic"));
  ASSERT_TRUE(status_is(s, "Update Available", "6 files")) << status(s);
  const Json window = s.window_rect();

  ASSERT_TRUE(click_text(s, ".play-btn", "UPDATE")) << status(s);
  ASSERT_TRUE(s.has(".download-banner .banner-speed")) << status(s) << "\n" << s.output();
  DrawnTexts details;
  DrawnTexts banners;
  // A busy machine may look too seldom to catch the last parts, which last a second each, so the
  // download's end counts as well as the third part's start once the parts have begun.
  bool parts_begun = false;
  bool looked_to_the_end = false;
  std::string held_before;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    const Json drawn = s.async_script(DRAWN_DOWNLOAD_VIEW);
    if (drawn["banner"].is_null() || drawn["detail"].is_null()) {
      looked_to_the_end = parts_begun;
      break;
    }
    std::vector<std::uint32_t> detail = screen.pixels(on_screen(window, drawn["detail"]));
    std::vector<std::uint32_t> banner = screen.pixels(on_screen(window, drawn["banner"]));
    // A look that a change crossed is left out: its pixels may be of either text.
    const Json now = s.script(DOWNLOAD_VIEW);
    const std::string text = drawn["detail"]["text"].get<std::string>();
    // A busy machine can put a new text on screen a frame or more after the page has it, so only
    // a text that the page already held at the end of the look before counts.
    const bool settled = text == held_before;
    held_before = now["detail"].is_string() ? now["detail"].get<std::string>() : std::string();
    if (now["detail"] != text || now["file"] != text) continue;
    if (text.starts_with("data/Map.wz (part 3)")) {
      looked_to_the_end = true;
      break;
    }
    parts_begun = parts_begun || text.starts_with("data/Map.wz (part");
    if (!settled) continue;
    // Each text counts with its last look, well after it came, while the file lasts.
    details.add(text, std::move(detail));
    banners.add(drawn["banner"]["text"].get<std::string>(), std::move(banner));
  }
  ASSERT_TRUE(looked_to_the_end) << "the download ended before its parts: " << status(s);
  ASSERT_TRUE(details.pixels.contains("Zarn.exe")) << status(s);
  ASSERT_TRUE(details.pixels.contains("data/Base.wz")) << status(s);
  const auto& some = details.pixels.begin()->second;
  ASSERT_FALSE(some.empty());
  EXPECT_NE(std::ranges::count(some, some.front()), std::ranges::ssize(some))
      << "no text where the status detail is on screen";
  EXPECT_EQ(banners.drawn_alike(), std::vector<std::string>{});
  EXPECT_EQ(details.drawn_alike(), std::vector<std::string>{})
      << "the status detail shows one file's name while it holds another";
}

}  // namespace
}  // namespace zarn::gui
