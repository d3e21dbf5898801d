// The shell with one window of an outside page, for the window tests. Its filter allows the
// origins in ZARN_TEST_OUTSIDE_ORIGINS except the paths under /blocked, and writes every answer
// to standard output, as it does every call and asset request that reaches the program.
// Navigating to /reopen swaps the window for a fresh one; /quit ends the program.
#include <sstream>
#include <string>
#include <vector>

#include "common/output.hpp"
#include "platform/app_exit.hpp"
#include "platform/environment.hpp"
#include "platform/shell.hpp"
#include "platform/ui_thread.hpp"
#include "play_verification/verification_window.hpp"

namespace zarn {
namespace {

namespace shell = platform::shell;

// The verification window's own script, and a mark that shows it ran before the page's.
const std::string INIT_SCRIPT =
    std::string(play::VERIFICATION_INIT_SCRIPT) + "\nwindow.__outsideInitRan = true;\n";

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

shell::WindowSpec outside_window(const std::string& label, const std::string& url,
                                 std::function<bool(std::string_view)> filter) {
  shell::WindowSpec spec;
  spec.label = label;
  spec.title = std::string(play::VERIFICATION_WINDOW_TITLE);
  spec.inner = {600, 720};
  spec.min_inner = shell::LogicalSize{440, 560};
  spec.outside_page = shell::OutsidePage{url, INIT_SCRIPT, std::move(filter)};
  return spec;
}

struct Fixture {
  std::string url;
  std::vector<std::string> origins;
  int windows_opened = 1;

  bool allowed(std::string_view target) const {
    if (target == "about:blank" || target == "about:srcdoc") return true;
    for (const auto& origin : origins) {
      if (!target.starts_with(origin + "/")) continue;
      return !target.substr(origin.size()).starts_with("/blocked");
    }
    return false;
  }

  bool filter(std::string_view target) {
    const bool control = target.ends_with("/reopen") || target.ends_with("/quit");
    const bool answer = !control && allowed(target);
    out::line(std::string("filter: ") + std::string(target) + (answer ? " allowed" : " refused"));
    if (target.ends_with("/reopen")) platform::post_to_ui_thread([this] { reopen(); });
    if (target.ends_with("/quit")) platform::request_app_exit(0);
    return answer;
  }

  // The new window opens before the old one closes, or the shell would end with the last.
  void reopen() {
    const std::string old_label = "outside-" + std::to_string(windows_opened);
    const std::string label = "outside-" + std::to_string(++windows_opened);
    auto& windows = shell::windows();
    if (auto created = windows.create(outside_window(label, url, callback())); !created)
      out::line("reopen failed: " + created.error());
    (void)windows.close(old_label);
  }

  std::function<bool(std::string_view)> callback() {
    return [this](std::string_view target) { return filter(target); };
  }
};

}  // namespace
}  // namespace zarn

int main() {
  using namespace zarn;
  Fixture fixture;
  fixture.url = platform::get_env("ZARN_TEST_OUTSIDE_URL").value_or("");
  fixture.origins = words(platform::get_env("ZARN_TEST_OUTSIDE_ORIGINS").value_or(""));

  shell::AppSpec app;
  app.product_name = "Zarn Outside Page Fixture";
  app.identifier = "net.zarn.outside-page-fixture";
  app.windows.push_back(outside_window("outside-1", fixture.url, fixture.callback()));
  app.assets = [](std::string_view path) -> std::optional<shell::Asset> {
    out::line("asset: " + std::string(path));
    return shell::Asset{"text/plain", "application secret"};
  };
  app.on_call = [](shell::Call call) {
    out::line("call: " + call.name);
    call.answer(false, "refused");
  };
  if (auto ca = platform::get_env("ZARN_TEST_CA_FILE"); ca && !ca->empty())
    app.outside_page_ca_file = *ca;

  auto ran = shell::run(std::move(app));
  if (!ran) {
    out::line("the shell did not run: " + ran.error());
    return 1;
  }
  return *ran;
}
