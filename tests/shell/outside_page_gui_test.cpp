// A window of an outside page under Xvfb, driven through WebKitWebDriver, against an https
// stand-in on loopback. One start serves every case: the shell and its web processes are slow to
// come up.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "gui_harness.hpp"
#include "stand_in/http_server.hpp"
#include "x_screen.hpp"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* MARKER = "kept-only-by-this-window-5f3a";

test::ServerResponse html(std::string body) {
  test::ServerResponse r;
  r.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
  r.body = "<!doctype html><html><head>" + std::move(body) + "</body></html>";
  return r;
}

test::ServerResponse with_type(std::string type, std::string body, std::string disposition = {}) {
  test::ServerResponse r;
  r.headers.push_back({"Content-Type", std::move(type)});
  if (!disposition.empty()) r.headers.push_back({"Content-Disposition", std::move(disposition)});
  r.body = std::move(body);
  return r;
}

// The stand-in provider: its page, a second page, a redirect, frames and things to download.
void serve_provider(test::HttpServer& server) {
  server.route("GET", "/page", [](const test::ServerRequest&) {
    return html(R"(<title>Stand-in provider</title></head><body>
      <p id="said">Checking your browser</p>
      <a id="new-tab" href="/popup" target="_blank">new tab</a>
      <form action="/popup-form" target="_blank"><button id="submit">new window</button></form>
      <a id="download" href="/file.bin" download>download</a>
      <a id="attachment" href="/attachment">attachment</a>
      <a id="binary" href="/binary">binary</a>
      <script>window.initRanFirst = window.__outsideInitRan === true;</script>)");
  });
  server.route("GET", "/allowed", [](const test::ServerRequest&) {
    return html("<title>Allowed</title></head><body>");
  });
  server.route("GET", "/framed", [](const test::ServerRequest&) {
    return html("<title>Framed</title></head><body>");
  });
  server.route("GET", "/frames", [](const test::ServerRequest&) {
    return html(R"(<title>Frames</title></head><body>
      <iframe id="same" src="/framed"></iframe>
      <iframe id="inline" srcdoc="<p>inline</p>"></iframe>
      <iframe id="refused" src="/blocked/frame"></iframe>)");
  });
  server.route("GET", "/redirect", [](const test::ServerRequest&) {
    test::ServerResponse r;
    r.status = 302;
    r.headers.push_back({"Location", "/blocked/after-redirect"});
    return r;
  });
  server.route("GET", "/blocked", [](const test::ServerRequest&) {
    return html("<title>Should not load</title></head><body>");
  });
  server.route("GET", "/popup", [](const test::ServerRequest&) {
    return html("<title>Popup</title></head><body>");
  });
  server.route("GET", "/file.bin", [](const test::ServerRequest&) {
    return with_type("application/octet-stream", "downloaded bytes");
  });
  server.route("GET", "/attachment", [](const test::ServerRequest&) {
    return with_type("text/plain", "downloaded text", "attachment; filename=\"saved.txt\"");
  });
  server.route("GET", "/binary", [](const test::ServerRequest&) {
    return with_type("application/x-zarn-unknown", "downloaded data");
  });
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Files below `root` whose bytes hold `text`, in UTF-8 or in the UTF-16 of web storage.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos)
      found.push_back(entry.path());
  }
  return found;
}

class OutsidePageGuiTest : public ::testing::Test {
 protected:
  OutsidePageGuiTest()
      : display_(work_ / "xvfb.log"),
        server_({.transport = test::HttpServer::Transport::Tls}),
        site_(server_.url()),
        other_site_("https://localhost:" + std::to_string(server_.port())) {
    serve_provider(server_);
    // Downloads would land here, and nothing should.
    fs::create_directories(home() / "config");
    fs::create_directories(downloads());
    std::ofstream(home() / "config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
  }

  fs::path home() const { return work_ / "home"; }
  fs::path downloads() const { return home() / "downloads"; }

  std::unique_ptr<LauncherSession> start() {
    const Environment env = {
        {"HOME", home().string()},
        {"ZARN_TEST_AUTOMATION", "outside"},
        {"ZARN_TEST_OUTSIDE_URL", site_ + "/page"},
        {"ZARN_TEST_OUTSIDE_ORIGINS", site_ + " " + other_site_},
        {"ZARN_TEST_CA_FILE", test::HttpServer::ca_file().string()},
    };
    return std::make_unique<LauncherSession>(work_.path(), display_.name(), home(),
                                             ZARN_OUTSIDE_PAGE_FIXTURE,
                                             LauncherSession::Page::outside, env);
  }

  static std::string href(LauncherSession& s) {
    return s.script("return location.href;").get<std::string>();
  }

  // After the script has answered: a page that goes away while its script runs loses the answer.
  static void navigate(LauncherSession& s, const std::string& url) {
    s.script("const url = arguments[0]; setTimeout(() => { location.href = url; }, 0);", {url});
  }

  // Asks the page to go to `url` and waits until the program wrote `evidence`; the page must then
  // still be the one it left, with what it held.
  static void expect_stays(LauncherSession& s, const std::string& url,
                           const std::string& evidence) {
    const std::string before = href(s);
    s.script("window.stayed = true;");
    navigate(s, url);
    ASSERT_TRUE(eventually([&] { return s.output().find(evidence) != std::string::npos; }))
        << url << "\n"
        << s.output();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(href(s), before) << url;
    EXPECT_EQ(s.script("return window.stayed === true;"), true) << url;
  }

  static void go(LauncherSession& s, const std::string& url, const std::string& title) {
    navigate(s, url);
    ASSERT_TRUE(eventually([&] {
      try {
        return s.title() == title && s.script("return document.readyState;") == "complete";
      } catch (const std::exception&) {
        return false;
      }
    })) << url
        << "\n"
        << s.output();
  }

  test::TempDir work_;
  VirtualDisplay display_;
  test::HttpServer server_;
  std::string site_;
  std::string other_site_;
};

TEST_F(OutsidePageGuiTest, ShowsTheProviderPageAloneAndKeepsItInsideTheFilter) {
  auto s = start();
  SCOPED_TRACE(s->output());

  // The stand-in's page, trusted through the test authority, in a window of the asked size.
  EXPECT_EQ(s->title(), "Stand-in provider");
  EXPECT_EQ(href(*s), site_ + "/page");
  EXPECT_EQ(s->text("#said"), "Checking your browser");
  EXPECT_EQ(s->script("return window.initRanFirst;"), true);
  const Json rect = s->window_rect();
  EXPECT_EQ(rect["width"], 600);
  EXPECT_EQ(rect["height"], 720);

  // No menu of Back, Reload or Inspect Element on the page.
  ScreenReader screen(display_.name());
  s->script(
      "window.contextMenus = 0; "
      "document.addEventListener('contextmenu', () => { window.contextMenus += 1; });");
  const Json centre = s->script(
      "const r = document.getElementById('said').getBoundingClientRect();"
      "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  if (screen.secondary_click(rect["x"].get<int>() + centre[0].get<int>(),
                             rect["y"].get<int>() + centre[1].get<int>())) {
    EXPECT_TRUE(eventually([&] { return s->script("return window.contextMenus;") == 1; }));
    std::this_thread::sleep_for(300ms);  // a menu the view opened would be on screen by now
    EXPECT_TRUE(screen.popups().empty());
  }

  // Nothing of the application: no bridge, no message handler, none of its pages or assets.
  EXPECT_EQ(s->script("return typeof window.__ZARN_BRIDGE__;"), "undefined");
  EXPECT_EQ(s->script(R"JS(
    try { window.webkit.messageHandlers.zarn.postMessage('{"cmd":"get_launcher_version"}'); }
    catch (e) { return 'refused'; }
    return 'sent';)JS"),
            "refused");
  const Json fetched = s->async_script(R"JS(
    const done = arguments[0];
    fetch('zarn://app/secret.txt').then((r) => r.text()).then(done, () => done('failed'));)JS");
  EXPECT_NE(fetched, "application secret");
  const Json script_ran = s->async_script(R"JS(
    const done = arguments[0];
    const tag = document.createElement('script');
    tag.src = 'zarn://app/assets/page.js';
    tag.onload = () => done('loaded');
    tag.onerror = () => done('failed');
    document.body.appendChild(tag);)JS");
  EXPECT_EQ(script_ran, "failed");

  // No new windows: not from script, not from a link, not from a form.
  EXPECT_EQ(s->script("return window.open(arguments[0]) === null;", {site_ + "/popup"}), true);
  s->click("#new-tab");
  s->click("#submit");
  EXPECT_TRUE(eventually([&] {
    return s->output().find("Blocked a new window") != std::string::npos;
  })) << s->output();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s->window_handles().size(), 1U);
  EXPECT_EQ(server_.requests_for("/popup"), 0U);
  EXPECT_EQ(server_.requests_for("/popup-form"), 0U);
  EXPECT_EQ(href(*s), site_ + "/page");

  // Each navigation is put to the filter, which has the last word; the application's own pages
  // are refused before it is asked.
  const auto port = std::to_string(server_.port());
  const std::string refused[] = {
      "https://[::1]:" + port + "/page",                                    // another host
      "http://127.0.0.1:" + port + "/page",                                 // plain http
      "https://127.0.0.1:" + std::to_string(server_.port() + 1) + "/page",  // another port
      site_ + "/blocked/top",                                               // refused by the filter
  };
  for (const auto& url : refused) expect_stays(*s, url, "filter: " + url + " refused");
  expect_stays(*s, "zarn://app/index.html", "Blocked navigation to zarn://app");
  EXPECT_EQ(count_of(s->output(), "filter: zarn:"), 0U);
  // A redirect is asked again; the page it would lead to is never fetched.
  expect_stays(*s, site_ + "/redirect", "filter: " + site_ + "/blocked/after-redirect refused");
  EXPECT_EQ(server_.requests_for("/redirect"), 1U);
  EXPECT_EQ(server_.requests_for("/blocked"), 0U);

  // An allowed host passes; so do frames of the site, each with the init script, but not a
  // frame the filter refuses.
  go(*s, other_site_ + "/allowed", "Allowed");
  EXPECT_NE(s->output().find("filter: " + other_site_ + "/allowed allowed"), std::string::npos);
  go(*s, site_ + "/frames", "Frames");
  ASSERT_TRUE(eventually([&] {
    return s->output().find("filter: " + site_ + "/blocked/frame refused") != std::string::npos;
  }));
  EXPECT_TRUE(eventually([&] {
    return s->script(R"JS(
      const ran = (id) => document.getElementById(id).contentWindow.__outsideInitRan === true;
      return ran('same') && ran('inline');)JS") == true;
  }));
  EXPECT_EQ(server_.requests_for("/blocked"), 0U);
  EXPECT_NE(s->output().find("filter: about:srcdoc allowed"), std::string::npos);

  // Nothing is downloaded, whichever way the page offers it.
  go(*s, site_ + "/page", "Stand-in provider");
  for (const char* link : {"#download", "#attachment", "#binary"}) {
    const auto refusals = count_of(s->output(), "Refused a download from " + site_);
    s->script("window.stayed = true;");
    s->click(link);
    EXPECT_TRUE(eventually([&] {
      return count_of(s->output(), "Refused a download from " + site_) > refusals;
    })) << link
        << "\n"
        << s->output();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(href(*s), site_ + "/page") << link;
    EXPECT_EQ(s->script("return window.stayed === true;"), true) << link;
  }
  EXPECT_TRUE(fs::is_empty(downloads()));

  // What the page keeps is gone with its window: the next window starts empty.
  s->script(
      "localStorage.setItem('marker', arguments[0]); document.cookie = 'marker=' + "
      "arguments[0] + '; max-age=3600; secure';",
      {MARKER});
  EXPECT_EQ(s->script("return localStorage.getItem('marker');"), MARKER);
  EXPECT_NE(s->script("return document.cookie;").get<std::string>().find(MARKER),
            std::string::npos);
  std::this_thread::sleep_for(1500ms);  // past the half second in which web storage is written
  const auto first = s->window_handles();
  const auto page_loads = server_.requests_for("/page");
  navigate(*s, site_ + "/reopen");
  std::vector<std::string> handles;
  ASSERT_TRUE(eventually([&] {
    handles = s->window_handles();
    return handles.size() == 1 && handles != first;
  })) << s->output();
  s->switch_to(handles.front());
  s->wait_for_page(LauncherSession::Page::outside);
  EXPECT_TRUE(eventually([&] { return server_.requests_for("/page") > page_loads; }));
  EXPECT_EQ(s->script("return localStorage.getItem('marker');"), nullptr);
  EXPECT_EQ(s->script("return document.cookie;").get<std::string>().find(MARKER),
            std::string::npos);
  for (const auto& request : server_.received()) {
    if (request.path != "/page" || !request.header("Cookie")) continue;
    EXPECT_EQ(request.header("Cookie")->find(MARKER), std::string_view::npos);
  }

  // Not a byte of it reached the disk, in the launcher's folders or anywhere else of its home.
  navigate(*s, site_ + "/quit");
  ASSERT_TRUE(s->wait_for_exit()) << s->output();
  EXPECT_EQ(s->exit_code(), 0);
  EXPECT_EQ(files_holding(home(), MARKER), std::vector<fs::path>{});
  EXPECT_EQ(count_of(s->output(), "call: "), 0U);
  EXPECT_EQ(count_of(s->output(), "asset: "), 0U);
}

}  // namespace
}  // namespace zarn::gui
