// The real launcher with its real front end, under Xvfb through WebKitWebDriver: the settings
// window edits config.ini in a game folder of its own, and the main window's server selector
// shows the latencies the launcher measured against stand-in game servers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../server_catalog/hello_server.hpp"
#include "gui_harness.hpp"
#include "x_frames.hpp"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every known key in its section, with comments, a blank line and keys the launcher does not own.
constexpr const char* CONFIG_INI = R"(; Zarn game settings
[general]
width=1536
height=864
ServerSelection=12
ServerListVersion=7
; kept by hand
customKey=keep me

[optional]
enableQuickSlots=true

[discord]
enableDiscord=false

[widget]
widgetVisible=true
widgetToggleKey=F9
widgetAlpha=0.75
showHP=true
showMP=true
showEXP=true
showExpTracker=false
autoStartDamageTracking=false
enableViewports=true
mainWindowX=-1
mainWindowY=-1
damagePopoutX=300
damagePopoutY=200
expPopoutX=-1
expPopoutY=-1

[chat]
ChatMode=1

[debug]
sleepTime=40

[unknownSection]
foo=bar
)";

// Clicks the element of `selector` whose text is `text`, as the page's own script would.
constexpr const char* CLICK_TEXT = R"JS(
  const [selector, text] = arguments;
  const element = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
  if (!element) return false;
  (element.querySelector('input') ?? element).click();
  return true;
)JS";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class OptionsGuiTest : public ::testing::Test {
 protected:
  OptionsGuiTest() : display_(work_ / "xvfb.log") {}

  void SetUp() override {
    if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
    fs::create_directories(game_);
    const fs::path launcher_data = work_ / "home" / "config" / "ZarnLauncher";
    fs::create_directories(launcher_data);
    test::write_file(launcher_data / "launcher_config.json",
                     Json{{"game_directory", game_.string()}}.dump());
  }

  std::unique_ptr<LauncherSession> start() {
    return std::make_unique<LauncherSession>(work_.path(), display_.name(), work_ / "home",
                                             ZARN_APP_LAUNCHER);
  }

  static bool click_text(LauncherSession& s, const std::string& selector, const std::string& text) {
    return s.script(CLICK_TEXT, {selector, text}) == true;
  }

  // Opens the settings window from the main window and makes it the session's window.
  static std::string open_settings(LauncherSession& s, const std::string& main) {
    s.switch_to(main);
    EXPECT_EQ(s.async_script("window.__ZARN_BRIDGE__.invoke('open_settings_window').then(() => "
                             "arguments[0]('opened'));"),
              "opened");
    EXPECT_TRUE(eventually([&] { return s.window_handles().size() == 2; }));
    std::string settings;
    for (const auto& handle : s.window_handles()) {
      if (handle != main) settings = handle;
    }
    s.switch_to(settings);
    s.wait_for_page();
    EXPECT_TRUE(s.has(".settings-panel")) << s.output();
    return settings;
  }

  // Presses Save & Close and waits until the window has gone.
  static void save_and_close(LauncherSession& s, const std::string& main) {
    ASSERT_TRUE(click_text(s, ".settings-actions button", "Save & Close"));
    ASSERT_TRUE(eventually([&] { return s.window_handles().size() == 1; })) << s.output();
    s.switch_to(main);
  }

  test::TempDir work_;
  VirtualDisplay display_;
  fs::path game_ = work_ / "game";
};

TEST_F(OptionsGuiTest, SettingsWindowEditsConfigIniAndKeepsWhatItDoesNotOwn) {
  test::write_file(game_ / "config.ini", CONFIG_INI);
  auto s = start();
  const std::string main = s->window_handles().at(0);
  // The display scale the file's size was saved at.
  s->script("localStorage.setItem('zarn_display_scale', '125');");

  open_settings(*s, main);
  // 1536 x 864 at 125 % is what 1920 x 1080 was saved as.
  EXPECT_EQ(
      s->script(
          "return document.querySelector('select[aria-label=\"Monitor Resolution\"]').value;"),
      "1920x1080");
  EXPECT_EQ(s->text(".settings-path"), game_.string());
  ASSERT_TRUE(click_text(*s, ".settings-check", "Enable Discord Rich Presence"));
  ASSERT_TRUE(click_text(*s, "[role=tab]", "Widget"));
  ASSERT_TRUE(s->has("select[aria-label=\"Toggle Key\"]"));
  ASSERT_TRUE(s->set_value("select[aria-label=\"Toggle Key\"]", "PAGEUP"));
  ASSERT_TRUE(click_text(*s, "[role=tab]", "Advanced"));
  ASSERT_TRUE(s->has("input[aria-label=\"DLL Load Delay (ms)\"]"));
  ASSERT_TRUE(s->set_value("input[aria-label=\"DLL Load Delay (ms)\"]", "160"));
  save_and_close(*s, main);

  std::string expected = CONFIG_INI;
  expected = replaced(expected, "enableDiscord=false", "enableDiscord=true");
  expected = replaced(expected, "widgetToggleKey=F9", "widgetToggleKey=PAGEUP");
  expected = replaced(expected, "sleepTime=40", "sleepTime=160");
  EXPECT_EQ(test::read_file(game_ / "config.ini"), expected);

  // Opened and saved again at the same scale, the size is not divided a second time.
  open_settings(*s, main);
  save_and_close(*s, main);
  EXPECT_EQ(test::read_file(game_ / "config.ini"), expected);
  EXPECT_FALSE(s->exit_code().has_value());
}

// What a player on a small screen sees: the settings window with its window manager's frame all
// on the screen and centred on it, down to the bottoms of Cancel and Save & Close.
TEST_F(OptionsGuiTest, SettingsWindowWithItsFrameFitsSmallScreensCentred) {
  const auto describe = [](const ScreenRect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
           "+" + std::to_string(r.y);
  };
  for (const ScreenSize screen : {ScreenSize{960, 540}, ScreenSize{1280, 720}}) {
    const std::string name = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    SCOPED_TRACE(name);
    const VirtualDisplay display(work_ / ("xvfb-" + name + ".log"), screen);
    const WindowManager manager(display.name(), work_.path());
    LauncherSession s(work_.path(), display.name(), work_ / "home", ZARN_APP_LAUNCHER);
    open_settings(s, s.window_handles().at(0));
    const auto fitted = [&](const ScreenRect& r) {
      const bool inside =
          r.x >= 0 && r.y >= 0 && r.x + r.width <= screen.width && r.y + r.height <= screen.height;
      return inside && std::abs(r.x - (screen.width - r.width) / 2) <= 1 &&
             std::abs(r.y - (screen.height - r.height) / 2) <= 1;
    };
    std::optional<FramedWindow> settings;
    ASSERT_TRUE(eventually([&] {
      settings = framed_window(display.name(), "Zarn Settings");
      return settings && settings->frame.height > settings->inner.height && fitted(settings->frame);
    })) << (settings ? describe(settings->frame) + " around " + describe(settings->inner)
                     : "no settings window");
    const Json bottoms = s.script(R"JS(
      return [...document.querySelectorAll('.settings-actions button')]
        .map((b) => [b.textContent.trim(), Math.ceil(b.getBoundingClientRect().bottom)]);
    )JS");
    ASSERT_EQ(bottoms.size(), 2u) << bottoms.dump();
    for (const Json& button : bottoms) {
      EXPECT_LE(settings->inner.y + button[1].get<int>(), screen.height) << button.dump();
      EXPECT_LE(button[1].get<int>(), settings->inner.height) << button.dump();
    }
  }
}

// Runs inside a private network namespace (in_private_network.sh): the catalog's proxy lives at
// 11.0.0.2, and its two game ports answer after a pause the launcher's probe measures.
TEST_F(OptionsGuiTest, ServerSelectorShowsTheMeasuredLatencies) {
  if (std::getenv("ZARN_PRIVATE_NETWORK") == nullptr) {
    GTEST_SKIP() << "runs only inside its private network namespace (in_private_network.sh)";
  }
  using server_catalog::test::hello_bytes;
  using server_catalog::test::HelloServer;
  const auto slow_hello = [](HelloServer& server, int fd) {
    std::this_thread::sleep_for(350ms);
    server.send(fd, hello_bytes(20, 83, 7));
  };
  HelloServer login("11.0.0.2", 8484, slow_hello);
  HelloServer game("11.0.0.2", 7575, slow_hello);
  fs::copy_file(fs::path(ZARN_DLL_FIXTURES) / "good64" / "dinput8.dll", game_ / "dinput8.dll");
  test::write_file(game_ / "Zarn.exe", "");
  test::write_file(game_ / "config.ini", "[general]\nServerSelection=12\nServerListVersion=7\n");

  auto s = start();
  ASSERT_TRUE(s->has(".server-selector .server-short")) << s->output();
  // The fallback entry shows until the catalog of the installed DLL has been read.
  ASSERT_TRUE(eventually([&] { return s->text(".server-selector .server-short") == "Frankfurt"; }))
      << s->text(".server-selector .server-short");
  // 350 ms on each port: three bars.
  ASSERT_TRUE(eventually([&] {
    return s->script(
               "return document.querySelector('.server-trigger "
               ".signal-bars')?.getAttribute('aria-label');") == "Signal: Good";
  })) << s->output();
  EXPECT_GE(login.accepted(), 1);
  EXPECT_GE(game.accepted(), 1);

  s->script("document.querySelector('.server-trigger').click();");
  ASSERT_TRUE(s->has(".server-menu"));
  const Json entries = s->script(R"JS(
    return [...document.querySelectorAll('.server-menu .server-option')].map((option) => [
      option.querySelector('.server-option-label').textContent,
      option.querySelector('.server-option-status')?.textContent ?? null,
      option.querySelector('.signal-bars')?.getAttribute('aria-label') ?? null,
    ]);
  )JS");
  // The secondary server at 11.0.0.3 does not answer, but is never hidden.
  EXPECT_EQ(entries, Json::parse(R"([["Main Server", null, null], ["Secondary Server", null, null],
                                     ["Proxy Frankfurt", "Online", "Signal: Good"]])"));
}

}  // namespace
}  // namespace zarn::gui
