#include "sample_flow.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* CLICK_TEXT = R"JS(
  const [selector, text] = arguments;
  const button = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text && !e.disabled);
  if (!button) return false;
  button.click();
  return true;
)JS";

constexpr const char* STATUS = R"JS(
  const part = (css) => document.querySelector(css)?.textContent.trim() ?? '';
  return [part('.status-title'), part('.status-pill'), part('.status-detail'), part('.play-btn')].join(' | ');
)JS";

}  // namespace

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Deployment::Deployment(const fs::path& work) : log(work / "deployment.log") {
  process =
      Child({ZARN_SAMPLE_DEPLOYMENT, "--state", (work / "state").string(), "--any-ports"}, {}, log);
  const auto served = [&] {
    return std::regex_search(read_text(log), std::regex("(^|\n)ready\n"));
  };
  eventually([&] { return served() || !process.running(); }, 90s);
  const std::string text = read_text(log);
  if (!served()) throw std::runtime_error("the sample deployment did not start:\n" + text);
  const auto value = [&](const std::string& name) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("(^|\n)" + name + " ([^\n]*)")))
      throw std::runtime_error("the sample deployment did not name its " + name + ":\n" + text);
    return m[2].str();
  };
  primary = value("primary-mirror");
  fallback = value("fallback-mirror");
  web_root = value("web-root");
  ca = value("ca");
  state = value("state");
}

void point_launchers_at(const Deployment& deployment, const std::string& primary) {
  ::setenv("ZARN_TEST_PRIMARY_MIRROR", primary.c_str(), 1);
  ::setenv("ZARN_TEST_FALLBACK_MIRROR", deployment.fallback.c_str(), 1);
  ::setenv("ZARN_TEST_WEB_ROOT", deployment.web_root.c_str(), 1);
  ::setenv("ZARN_TEST_CA_FILE", deployment.ca.c_str(), 1);
}

bool click_text(LauncherSession& s, const std::string& css, const std::string& text) {
  return s.script(CLICK_TEXT, {css, text}) == true;
}

std::string status(LauncherSession& s) { return s.script(STATUS).get<std::string>(); }

bool status_is(LauncherSession& s, const std::string& title, const std::string& pill,
               std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        return s.script(
                   "return document.querySelector('.status-title')?.textContent.trim() === "
                   "arguments[0] "
                   "&& document.querySelector('.status-pill')?.textContent.trim() === "
                   "arguments[1];",
                   {title, pill}) == true;
      },
      limit);
}

void dismiss_directx_notice(LauncherSession& s) {
  ASSERT_TRUE(s.has(".directx-modal")) << "no DirectX notice\n" << s.output();
  s.click(".directx-modal .btn-primary");
  ASSERT_TRUE(eventually([&] {
    return s.script("return document.querySelector('.modal-backdrop') === null;") == true;
  }));
}

void choose_folder(LauncherSession& s, const fs::path& folder) {
  ASSERT_TRUE(status_is(s, "Set Install Path", "Setup Required")) << status(s) << "\n"
                                                                  << s.output();
  ASSERT_TRUE(s.set_value("input[aria-label=\"Install path\"]", folder.string()));
  ASSERT_TRUE(click_text(s, ".path-form button", "Set Path")) << "no Set Path button";
  // The new client is offered only its executable.
  ASSERT_TRUE(status_is(s, "Update Available", "1 file", 60s)) << status(s) << "\n" << s.output();
}

void sign_in_to_sample_account(LauncherSession& s) {
  // Typed again until both fields show the text: on a heavily loaded machine the form has been
  // seen empty at the click.
  const auto typed = [&] {
    return s.script(
               "return document.querySelector('#login-username')?.value === 'sample' && "
               "document.querySelector('#login-password')?.value === 'sample';") == true;
  };
  ASSERT_TRUE(eventually([&] {
    return s.set_value("#login-username", "sample") && s.set_value("#login-password", "sample") &&
           eventually(typed, 2s);
  })) << "the login fields do not keep the text: "
      << s.text(".login-panel");
  s.click(".login-form .login-btn");
  ASSERT_TRUE(eventually([&] { return s.text("#login-title").starts_with("Welcome, "); }))
      << "not signed in: " << s.text(".login-panel") << "\n"
      << s.output();
}

}  // namespace zarn::gui
