// The real launcher under Xvfb, driven through WebKitWebDriver, with the fixture front end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "gui_harness.hpp"
#include "process_table.hpp"
#include "x_screen.hpp"

namespace zarn::gui {
namespace {

constexpr const char* REFUSED = "Native launcher commands are unavailable in this window";

// Runs a bridge call in the page and reports how its promise settled, and with what type.
constexpr const char* SETTLE = R"JS(
  const done = arguments[arguments.length - 1];
  const [name, args] = [arguments[0], arguments[1]];
  window.__ZARN_BRIDGE__.invoke(name, args === null ? undefined : args).then(
    (value) => done({ ok: true, value: value === undefined ? 'undefined' : value }),
    (error) => done({ ok: false, type: typeof error, error: typeof error === 'string' ? error : String(error) }));
)JS";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class GuiTest : public ::testing::Test {
 protected:
  GuiTest() : display_(work_ / "xvfb.log") {}

  std::unique_ptr<LauncherSession> start(const std::filesystem::path& data_home) {
    return std::make_unique<LauncherSession>(work_.path(), display_.name(), data_home,
                                             ZARN_FIXTURE_LAUNCHER);
  }
  std::unique_ptr<LauncherSession> start() { return start(work_ / "home"); }

  // The page closes its own window; the session loses its window on the way, so its answer is moot.
  static void close_from_page(LauncherSession& s) {
    try {
      s.script("setTimeout(() => window.__ZARN_BRIDGE__.window.close(), 0);");
    } catch (const std::exception&) {
    }
  }

  static Json settle(LauncherSession& s, const std::string& name, const Json& args = nullptr) {
    return s.async_script(SETTLE, {name, args});
  }

  test::TempDir work_;
  VirtualDisplay display_;
};

TEST_F(GuiTest, PageLoadsFromTheEmbeddedStoreWithItsScriptsStylesAndPictures) {
  auto s = start();
  EXPECT_EQ(s->text("#bridge"), "main");
  EXPECT_EQ(s->script("return location.href;"), "zarn://app/index.html");
  // The module script ran (it filled #bridge); the style sheet and the picture arrived.
  EXPECT_EQ(s->script("return getComputedStyle(document.body).backgroundColor;"),
            "rgb(10, 10, 18)");
  EXPECT_TRUE(eventually(
      [&] { return s->script("return document.getElementById('picture').naturalWidth;") == 1; }));
  // The content-security policy keeps inline scripts out.
  EXPECT_EQ(s->script("return window.inlineScriptRan === undefined;"), true);
  EXPECT_TRUE(s->script("return Object.isFrozen(window.__ZARN_BRIDGE__);").get<bool>());

  const Json missing = s->async_script(R"JS(
    const done = arguments[0];
    fetch('/assets/nothing-here.js').then((r) => done(r.status), (e) => done(String(e)));
  )JS");
  EXPECT_EQ(missing, 404);
}

TEST_F(GuiTest, ButtonsShowTheReplyAndTheErrorTextOfACommand) {
  auto s = start();
  s->click("#call-bad-args");
  ASSERT_TRUE(eventually([&] { return !s->text("#error").empty(); }));
  EXPECT_EQ(s->text("#error"),
            "invalid args `gamePath` for command `launch_game`: command launch_game missing "
            "required key gamePath");

  s->click("#call-unknown");
  ASSERT_TRUE(eventually([&] { return s->text("#error") == "Command no_such_command not found"; }));

  s->click("#open-settings");
  ASSERT_TRUE(eventually([&] { return !s->text("#reply").empty(); }));
  EXPECT_EQ(s->text("#reply"), "null");
}

TEST_F(GuiTest, ErrorTextsReachThePageExactlyAsPlainStrings) {
  auto s = start();
  const std::string awkward = "odd\"name</script>\u2028'\\${x}\U0001F600";
  const Json settled = settle(*s, awkward);
  EXPECT_EQ(settled["ok"], false);
  EXPECT_EQ(settled["type"], "string");
  EXPECT_EQ(settled["error"], "Command " + awkward + " not found");

  const Json refused = settle(*s, "plugin:window|maximize");
  EXPECT_EQ(refused["type"], "string");
  EXPECT_EQ(refused["error"], "plugin:window|maximize is not allowed in the window `main`");
}

TEST_F(GuiTest, EventsReachListeningPages) {
  auto s = start();
  s->click("#emit");
  ASSERT_TRUE(eventually([&] { return !s->text("#event").empty(); }));
  EXPECT_EQ(s->text("#event"), R"({"text":"from the page"})");

  // A listener stops receiving once it unlistens; others keep receiving.
  const Json received = s->async_script(R"JS(
    const done = arguments[0];
    const bridge = window.__ZARN_BRIDGE__;
    const seen = [];
    Promise.all([bridge.listen('download-progress', (p) => seen.push(['a', p])),
                 bridge.listen('download-progress', (p) => seen.push(['b', p]))])
      .then(([stopA]) => {
        stopA();
        return bridge.emit('download-progress', { downloaded: 5, text: '</script>\u2028' });
      })
      .then(() => {
        const wait = () => (seen.length > 0 ? done(seen) : setTimeout(wait, 10));
        wait();
      }, (e) => done(String(e)));
  )JS");
  EXPECT_EQ(received, Json::parse(R"([["b",{"downloaded":5,"text":"</script>\u2028"}]])"));
}

TEST_F(GuiTest, MainWindowBuiltinsFollowItsPermissions) {
  auto s = start();
  EXPECT_EQ(settle(*s, "plugin:window|center")["ok"], true);
  EXPECT_EQ(settle(*s, "plugin:webview|set_webview_zoom", {{"value", 1.0}})["ok"], true);
  EXPECT_EQ(settle(*s, "plugin:webview|set_webview_zoom", {{"value", -3}})["error"],
            "the zoom factor must lie between 0.1 and 10");
  EXPECT_EQ(settle(*s, "plugin:event|unlisten", {{"event", "x"}})["error"],
            "plugin:event|unlisten is not allowed in the window `main`");
  EXPECT_EQ(settle(*s, "plugin:event|listen", {{"event", "bad name!"}})["ok"], false);
}

TEST_F(GuiTest, MainWindowIs1280By720AndCentred) {
  auto s = start();
  EXPECT_EQ(s->script("return [window.innerWidth, window.innerHeight];"),
            Json::parse("[1280, 720]"));
  const Json rect = s->window_rect();
  EXPECT_EQ(rect["width"], 1280);
  EXPECT_EQ(rect["height"], 720);
  EXPECT_EQ(rect["x"], (1920 - 1280) / 2);
  EXPECT_EQ(rect["y"], (1080 - 720) / 2);
}

TEST_F(GuiTest, SettingsWindowOpensOnceAndMayCallOnlyItsOwnCommands) {
  auto s = start();
  const Json opened = s->async_script(R"JS(
    const done = arguments[0];
    const open = () => window.__ZARN_BRIDGE__.invoke('open_settings_window');
    Promise.all([open(), open(), open()]).then(open).then(() => done('opened'), (e) => done(String(e)));
  )JS");
  ASSERT_EQ(opened, "opened");
  ASSERT_TRUE(eventually([&] { return s->window_handles().size() == 2; }));
  EXPECT_EQ(settle(*s, "open_settings_window")["ok"], true);
  const auto handles = s->window_handles();
  ASSERT_EQ(handles.size(), 2u);

  std::string settings_handle;
  for (const auto& handle : handles) {
    s->switch_to(handle);
    if (s->script("return location.pathname;") == "/settings.html") settings_handle = handle;
  }
  ASSERT_FALSE(settings_handle.empty());
  s->switch_to(settings_handle);
  s->wait_for_page();
  EXPECT_EQ(s->text("#bridge"), "settings");

  for (const char* name : {"get_game_path", "check_directx9", "load_config", "save_config"}) {
    const Json settled = settle(*s, name);
    EXPECT_NE(settled.value("error", ""), REFUSED) << name;
  }
  for (const char* name :
       {"get_game_client", "open_settings_window", "close_window", "no_such_command"}) {
    EXPECT_EQ(settle(*s, name)["error"], REFUSED) << name;
  }
  EXPECT_EQ(settle(*s, "plugin:window|minimize")["error"],
            "plugin:window|minimize is not allowed in the window `settings`");
  EXPECT_EQ(settle(*s, "plugin:event|listen", {{"event", "download-progress"}})["ok"], false);

  EXPECT_EQ(settle(*s, "close_settings_window")["ok"], true);
  ASSERT_TRUE(eventually([&] { return s->window_handles().size() == 1; }));
  s->switch_to(s->window_handles().front());
  EXPECT_EQ(s->text("#bridge"), "main");
  EXPECT_FALSE(s->exit_code().has_value());
}

TEST_F(GuiTest, SettingsWindowMayCloseItself) {
  auto s = start();
  ASSERT_EQ(settle(*s, "open_settings_window")["ok"], true);
  ASSERT_TRUE(eventually([&] { return s->window_handles().size() == 2; }));
  for (const auto& handle : s->window_handles()) {
    s->switch_to(handle);
    if (s->script("return location.pathname;") == "/settings.html") break;
  }
  s->wait_for_page();
  EXPECT_EQ(
      s->async_script("window.__ZARN_BRIDGE__.window.close().then(() => arguments[0]('closed'));"),
      "closed");
  ASSERT_TRUE(eventually([&] { return s->window_handles().size() == 1; }));
  EXPECT_FALSE(s->exit_code().has_value());
}

TEST_F(GuiTest, NavigationAwayAndNewWindowsAreBlocked) {
  auto s = start();
  s->script("window.stillHere = true; location.href = 'https://example.com/elsewhere';");
  ASSERT_TRUE(eventually([&] {
    return s->output().find("Blocked navigation to https://example.com") != std::string::npos;
  })) << s->output();
  EXPECT_EQ(s->script("return window.stillHere === true && location.href;"),
            "zarn://app/index.html");

  EXPECT_EQ(s->script("return window.open('https://example.com/popup') === null;"), true);
  EXPECT_EQ(s->window_handles().size(), 1u);
}

// Every frame of the view sees the message channel; only the top frame's page script reaches
// commands. Messages from a blank and a same-origin inner frame, and one the page posts itself
// past its bridge, get WebKit's empty reply and nothing runs: no settings window opens.
TEST_F(GuiTest, InnerFramesAndPostsPastTheBridgeReachNoCommand) {
  auto s = start();
  const Json replies = s->async_script(R"JS(
    const done = arguments[0];
    const call = JSON.stringify({ name: 'open_settings_window', args: {} });
    const post = (target) => {
      const channel = target.webkit && target.webkit.messageHandlers && target.webkit.messageHandlers.zarn;
      if (!channel) return Promise.resolve('no channel');
      return channel.postMessage(call).then((v) => (v === undefined ? 'undefined' : v), (e) => 'rejected: ' + e);
    };
    const blank = document.createElement('iframe');
    document.body.appendChild(blank);
    const same = document.createElement('iframe');
    same.src = '/index.html';
    same.onload = () =>
      Promise.all([post(blank.contentWindow), post(same.contentWindow), post(window),
                   post(blank.contentWindow), same.contentWindow.__ZARN_BRIDGE__ === undefined])
        .then(done, (e) => done(String(e)));
    document.body.appendChild(same);
  )JS");
  EXPECT_EQ(replies, Json::parse(R"(["undefined", "undefined", "undefined", "undefined", true])"))
      << s->output();
  // A call through the bridge, answered after the others, finds no settings window opened.
  EXPECT_EQ(settle(*s, "get_game_path")["ok"], true);
  EXPECT_EQ(s->window_handles().size(), 1u);
  EXPECT_NE(s->output().find("Refused a call from an inner frame of the window `main`"),
            std::string::npos)
      << s->output();
  // The top frame's own bridge still reaches the commands.
  EXPECT_EQ(settle(*s, "open_settings_window")["ok"], true);
  EXPECT_TRUE(eventually([&] { return s->window_handles().size() == 2; }));
}

// Styles, fonts and connections reach the web service and the app's own pages, no other
// https address.
TEST_F(GuiTest, ThePolicyLetsStylesFontsAndConnectionsReachOnlyTheWebService) {
  auto s = start();
  const Json blocked = s->async_script(R"JS(
    const [service, done] = arguments;
    const seen = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      seen.push([e.effectiveDirective, new URL(e.blockedURI).origin]));
    const tries = (origin) => {
      fetch(origin + '/api/status').catch(() => {});
      const sheet = document.createElement('link');
      sheet.rel = 'stylesheet';
      sheet.href = origin + '/look.css';
      document.head.appendChild(sheet);
      new FontFace('probe', 'url(' + origin + '/font.woff2)').load().catch(() => {});
    };
    tries(service);
    tries('https://elsewhere.example');
    fetch('/assets/style.css').catch(() => {});
    // Whatever else would be refused has been by the time three are, and a little after.
    const started = Date.now();
    const wait = () => {
      if (seen.length >= 3 || Date.now() - started > 3000) setTimeout(() => done(seen.sort()), 300);
      else setTimeout(wait, 10);
    };
    wait();
  )JS",
                                       {ZARN_PAGE_SERVICE_ORIGIN});
  EXPECT_EQ(blocked, Json::parse(R"([["connect-src", "https://elsewhere.example"],
                                     ["font-src", "https://elsewhere.example"],
                                     ["style-src-elem", "https://elsewhere.example"]])"));
}

// A web process that keeps dying is brought back three times within a minute; after that the
// window says the page could not be shown and starts no more web processes.
TEST_F(GuiTest, APageWhoseWebProcessKeepsDyingIsReloadedThreeTimesThenLeftAlone) {
  auto s = start();
  ScreenReader screen(display_.name());
  const Json rect = s->window_rect();
  const int group = s->process_group();
  const std::string web_process = "WebKitWebProces";
  const std::string ended = "The page of window `main` ended (crashed)";
  std::vector<int> killed;
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<ProcessFacts> live;
    ASSERT_TRUE(eventually([&] {
      live.clear();
      for (const auto& p : processes_below(group, web_process))
        if (std::ranges::find(killed, p.pid) == killed.end()) live.push_back(p);
      return live.size() == 1;
    })) << s->output();
    // WebKit itself gives up on a web process killed while it starts, so each one first shows
    // its page.
    ASSERT_TRUE(eventually([&] {
      return count_of(s->output(), "Fixture page shown") == std::size_t(round);
    })) << s->output();
    ASSERT_EQ(::kill(live.front().pid, SIGKILL), 0);
    killed.push_back(live.front().pid);
    ASSERT_TRUE(eventually([&] { return count_of(s->output(), ended) == std::size_t(round); }))
        << s->output();
  }
  ASSERT_TRUE(eventually([&] {
    return s->output().find("ended (crashed) 4 times within a minute; it is not reloaded again") !=
           std::string::npos;
  })) << s->output();
  EXPECT_EQ(count_of(s->output(), "; reloading it"), 3u) << s->output();

  // Idle from now on: no web process comes back and the launcher spends next to no CPU.
  const auto launcher = processes_below(group, "zarn-launcher-f");
  ASSERT_EQ(launcher.size(), 1u);
  const long ticks_before = launcher.front().cpu_ticks;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<int> came_back;
  for (const auto& p : processes_below(group, web_process))
    if (std::ranges::find(killed, p.pid) == killed.end()) came_back.push_back(p.pid);
  EXPECT_TRUE(came_back.empty()) << came_back.size();
  const auto after = processes_below(group, "zarn-launcher-f");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_LT(after.front().cpu_ticks - ticks_before, ::sysconf(_SC_CLK_TCK) / 2);
  EXPECT_EQ(count_of(s->output(), "; reloading it"), 3u) << s->output();
  EXPECT_EQ(s->output().find("Gtk-CRITICAL"), std::string::npos) << s->output();
  // The notice is light text about the middle of the dark window: some row there crosses it.
  int light = 0;
  const int middle = rect["y"].get<int>() + rect["height"].get<int>() / 2;
  for (int y = middle - 48; y <= middle + 48 && light <= 10; y += 3) {
    light = 0;
    for (int x = rect["x"].get<int>(); x < rect["x"].get<int>() + rect["width"].get<int>();
         x += 2) {
      const std::uint32_t colour = screen.pixel(x, y);
      if (std::min({colour >> 16, (colour >> 8) & 0xffu, colour & 0xffu}) > 0xa0u) ++light;
    }
  }
  EXPECT_GT(light, 10);
  EXPECT_FALSE(s->exit_code().has_value());
  // Its Close button has the focus: Return closes the window, and with it the launcher.
  if (!screen.press_return()) GTEST_SKIP() << "built without the XTEST extension";
  ASSERT_TRUE(s->wait_for_exit()) << s->output();
  EXPECT_EQ(s->exit_code(), 0);
}

TEST_F(GuiTest, ClosingTheLastWindowEndsTheLauncherWithCodeZero) {
  auto s = start();
  close_from_page(*s);
  ASSERT_TRUE(s->wait_for_exit()) << s->output();
  EXPECT_EQ(s->exit_code(), 0);
}

TEST_F(GuiTest, LocalStorageSurvivesARestart) {
  const auto home = work_ / "kept-home";
  {
    auto first = start(home);
    first->script("localStorage.setItem('zarn_probe', 'kept');");
    close_from_page(*first);
    ASSERT_TRUE(first->wait_for_exit()) << first->output();
  }
  auto second = start(home);
  EXPECT_EQ(second->script("return localStorage.getItem('zarn_probe');"), "kept");
}

// The launcher as built, with the real front end: its pages load under the shell's policy.
TEST_F(GuiTest, TheEmbeddedFrontEndLoadsWithoutSecurityErrors) {
  if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  LauncherSession s(work_.path(), display_.name(), work_ / "home", ZARN_APP_LAUNCHER);
  EXPECT_EQ(s.script("return location.href;"), "zarn://app/index.html");
  EXPECT_EQ(s.script("return document.title;"), "Zarn Launcher");
  EXPECT_EQ(s.script("return window.__ZARN_BRIDGE__.label;"), "main");
  EXPECT_EQ(s.output().find("SECURITY ERROR"), std::string::npos) << s.output();
  EXPECT_EQ(s.output().find("Blocked"), std::string::npos) << s.output();
}

// The real title bar drives the real shell, once the DirectX notice is dismissed: Settings opens
// one settings window however often it is pressed, Minimize iconifies the main window (which takes
// a window manager) and Close on the last window ends the launcher cleanly.
TEST_F(GuiTest, TheRealTitleBarOpensSettingsOnceMinimizesAndCloses) {
  if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  const WindowManager manager(display_.name(), work_.path());
  LauncherSession s(work_.path(), display_.name(), work_ / "home", ZARN_APP_LAUNCHER);
  const std::string settings_button = R"(header button[aria-label="Settings"])";
  ASSERT_TRUE(s.has(settings_button)) << s.output();
  EXPECT_EQ(s.title(), "Zarn Launcher");
  EXPECT_EQ(s.text("header .brand"), "Zarn Launcher");
  // No DirectX 9 here, so the start-up dialog covers the window until it is dismissed.
  ASSERT_TRUE(eventually([&] {
    return s.script("return document.querySelector('.directx-modal') !== null;") == true;
  })) << s.output();
  EXPECT_EQ(s.text(".directx-modal h2"), "DirectX 9 Required");
  s.click(".directx-modal .btn-primary");
  ASSERT_TRUE(eventually([&] {
    return s.script("return document.querySelector('.modal-backdrop') === null;") == true;
  }));
  const std::string main_handle = s.window_handles().at(0);

  s.click(settings_button);
  ASSERT_TRUE(eventually([&] { return s.window_handles().size() == 2; })) << s.output();
  std::string settings_handle;
  for (const auto& handle : s.window_handles()) {
    if (handle != main_handle) settings_handle = handle;
  }
  s.switch_to(settings_handle);
  s.wait_for_page();
  EXPECT_EQ(s.script("return location.pathname;"), "/settings.html");
  // A window built anew would lose this mark.
  s.script("window.firstOpened = true;");

  s.switch_to(main_handle);
  s.click(settings_button);
  // The click's call gives no answer the test can see; a call made after it and answered gives it
  // its turn, and the windows are counted again before the end.
  ASSERT_EQ(s.async_script(R"JS(
    window.__ZARN_BRIDGE__.invoke('open_settings_window').then(() => arguments[0]('answered'));
  )JS"),
            "answered");
  EXPECT_EQ(s.window_handles().size(), 2u);
  s.switch_to(settings_handle);
  EXPECT_EQ(s.script("return window.firstOpened === true;"), true);

  s.switch_to(main_handle);
  ASSERT_EQ(s.script("return document.visibilityState;"), "visible");
  s.click(R"(header button[aria-label="Minimize"])");
  EXPECT_TRUE(eventually([&] { return s.script("return document.visibilityState;") == "hidden"; }));
  EXPECT_FALSE(s.exit_code().has_value());
  EXPECT_EQ(s.window_handles().size(), 2u);

  // The program ends with its last window, so the settings window goes first.
  s.switch_to(settings_handle);
  ASSERT_EQ(
      s.async_script("window.__ZARN_BRIDGE__.window.close().then(() => arguments[0]('closed'));"),
      "closed");
  ASSERT_TRUE(eventually([&] { return s.window_handles().size() == 1; }));
  s.switch_to(main_handle);
  try {
    s.click(R"(header button[aria-label="Close"])");
  } catch (const std::exception&) {
    // The window may go before WebDriver answers the click.
  }
  ASSERT_TRUE(s.wait_for_exit()) << s.output();
  EXPECT_EQ(s.exit_code(), 0);
}

// A screen smaller than 1280 x 720 gets a window that fits it, down to the 960 x 540 minimum.
TEST_F(GuiTest, MainWindowFitsAScreenSmallerThanItsSize) {
  struct Case {
    ScreenSize screen;
    int width, height, x, y;
  };
  const Case cases[] = {
      {{1024, 768}, 1024, 720, 0, 24},
      {{1100, 600}, 1100, 600, 0, 0},
      {{800, 480}, 960, 540, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string tag = std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height);
    SCOPED_TRACE(tag);
    const VirtualDisplay small(work_ / ("xvfb-" + tag + ".log"), c.screen);
    LauncherSession s(work_.path(), small.name(), work_ / ("home-" + tag), ZARN_FIXTURE_LAUNCHER);
    EXPECT_EQ(s.script("return [window.innerWidth, window.innerHeight];"),
              Json::array({c.width, c.height}));
    const Json rect = s.window_rect();
    EXPECT_EQ(rect["width"], c.width);
    EXPECT_EQ(rect["height"], c.height);
    EXPECT_EQ(rect["x"], c.x);
    EXPECT_EQ(rect["y"], c.y);
  }
}

// What a player on a 1024 x 768 screen sees: the whole title bar, Close included.
TEST_F(GuiTest, TheRealTitleBarStaysOnAScreenOf1024By768) {
  if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  const VirtualDisplay small(work_ / "xvfb-small.log", {1024, 768});
  LauncherSession s(work_.path(), small.name(), work_ / "home", ZARN_APP_LAUNCHER);
  const Json rect = s.window_rect();
  EXPECT_GE(rect["x"].get<int>(), 0);
  EXPECT_LE(rect["x"].get<int>() + rect["width"].get<int>(), 1024);
  for (const char* label : {"Settings", "Minimize", "Close"}) {
    const std::string css = std::string(R"(header button[aria-label=")") + label + "\"]";
    ASSERT_TRUE(s.has(css)) << label;
    const Json box = s.script(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [r.left, r.right, window.innerWidth];",
        {css});
    EXPECT_GE(box[0].get<double>(), 0) << label;
    EXPECT_LE(box[1].get<double>(), box[2].get<double>()) << label;
  }
}

// The view's own menu (Back, Reload, Inspect Element) never opens; a text field keeps a short
// menu of cut, copy and paste. Clicked through the X server, as a user clicks.
TEST_F(GuiTest, ContextMenuOpensOnlyInTextFieldsWithEditingItems) {
  auto s = start();
  ScreenReader screen(display_.name());
  s->script(R"JS(
    window.contextMenus = 0;
    document.addEventListener('contextmenu', () => { window.contextMenus += 1; });
    const field = document.createElement('input');
    field.id = 'field';
    field.value = 'some text';
    document.body.appendChild(field);
  )JS");
  const Json window = s->window_rect();
  const auto click_on = [&](const std::string& css) {
    const Json centre = s->script(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
        {css});
    return screen.secondary_click(window["x"].get<int>() + centre[0].get<int>(),
                                  window["y"].get<int>() + centre[1].get<int>());
  };
  if (!click_on("#title")) GTEST_SKIP() << "built without the XTEST extension";
  ASSERT_TRUE(eventually([&] { return s->script("return window.contextMenus;") == 1; }));
  // The page has seen the click; a menu the view opened would be on screen by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(screen.popups().empty());

  s->script("document.getElementById('field').select();");
  ASSERT_TRUE(click_on("#field"));
  ASSERT_TRUE(eventually([&] { return !screen.popups().empty(); })) << s->output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a menu opens in steps
  const auto menus = screen.popups();
  ASSERT_EQ(menus.size(), 1u);
  // Three items take about 80 pixels; the view's full menu for a text field about 210.
  EXPECT_LT(menus.front().height, 120) << menus.front().height;
}

// The page sees the dark colour scheme, and the drop-down of a <select>, which GTK draws outside
// the page, opens dark as well.
TEST_F(GuiTest, ThePageAndTheDropDownsOfSelectsFollowTheDarkTheme) {
  auto s = start();
  ScreenReader screen(display_.name());
  EXPECT_EQ(s->script("return matchMedia('(prefers-color-scheme: dark)').matches;"), true);
  const Json box = s->script(R"JS(
    const pick = document.createElement('select');
    pick.style.cssText = 'position:fixed; left:40px; top:40px; width:200px; height:40px; color-scheme:dark';
    for (const name of ['Classic', 'Modern', 'Compact']) pick.add(new Option(name));
    document.body.appendChild(pick);
    const r = pick.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  )JS");
  const Json window = s->window_rect();
  if (!screen.primary_click(window["x"].get<int>() + box[0].get<int>(),
                            window["y"].get<int>() + box[1].get<int>()))
    GTEST_SKIP() << "built without the XTEST extension";
  ASSERT_TRUE(eventually([&] { return !screen.popups().empty(); })) << s->output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a menu opens in steps
  const ScreenRect menu = screen.popups().front();
  // Beside the items' text, a few pixels in from the menu's left edge.
  const std::uint32_t colour = screen.pixel(menu.x + 4, menu.y + menu.height / 2);
  const auto brightest = std::max({colour >> 16, (colour >> 8) & 0xffu, colour & 0xffu});
  EXPECT_LT(brightest, 0x80u) << std::hex << colour;
}

// A select's list is drawn outside the page: the pointer leaves the page while it is open and is
// back over the select after the choice. The select's tooltip goes with the press and stays away.
TEST_F(GuiTest, ATooltipStaysAwayWhileItsSelectIsOpenAndAfterTheChoice) {
  if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  LauncherSession s(work_.path(), display_.name(), work_ / "home", ZARN_APP_LAUNCHER);
  ScreenReader screen(display_.name());
  ASSERT_TRUE(s.has(".directx-modal")) << s.output();
  s.click(".directx-modal .btn-primary");
  ASSERT_TRUE(eventually([&] {
    return s.script("return document.querySelector('.modal-backdrop') === null;") == true;
  }));
  const auto tooltip = [&] {
    return s.script("return document.querySelector('[role=tooltip]')?.textContent ?? null;");
  };
  const Json centre = s.script(
      "const r = document.querySelector('#login-client').getBoundingClientRect();"
      "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  const Json window = s.window_rect();
  if (!screen.primary_click(window["x"].get<int>() + centre[0].get<int>(),
                            window["y"].get<int>() + centre[1].get<int>()))
    GTEST_SKIP() << "built without the XTEST extension";
  ASSERT_TRUE(eventually([&] { return !screen.popups().empty(); })) << s.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a menu opens in steps
  EXPECT_EQ(tooltip(), nullptr) << "a tooltip under the open list";
  ASSERT_TRUE(screen.press_return());
  ASSERT_TRUE(eventually([&] { return screen.popups().empty(); }));
  // The pointer is over the select again; a tooltip shown on its return would be there by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(tooltip(), nullptr) << "a tooltip over the note beside the select";
}

// Under a page with no background of its own the view shows the page colour, not white.
TEST_F(GuiTest, TheViewIsPaintedInThePageColourWherePageHasNone) {
  auto s = start();
  ScreenReader screen(display_.name());
  s->script(R"JS(
    for (const node of [document.documentElement, document.body]) node.style.background = 'transparent';
    document.body.style.visibility = 'hidden';
  )JS");
  s->async_script(
      "const done = arguments[0];"
      "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));");
  const Json rect = s->window_rect();
  const int x = rect["x"].get<int>() + rect["width"].get<int>() / 2;
  const int y = rect["y"].get<int>() + rect["height"].get<int>() / 2;
  EXPECT_TRUE(eventually([&] { return screen.pixel(x, y) == 0x0a0a12u; }, std::chrono::seconds(5)))
      << std::hex << screen.pixel(x, y);
}

}  // namespace
}  // namespace zarn::gui
