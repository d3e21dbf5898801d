// What a window test starts ends with the test, however the test ends.
#include "gui_harness.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "process_table.hpp"
#include "support/temp_dir.hpp"

namespace zarn::gui {
namespace {

bool started(const std::vector<ProcessFacts>& processes, const std::string& name) {
  return std::ranges::any_of(processes, [&](const ProcessFacts& p) { return p.name == name; });
}

// Killed, no code of the test runs; ended as Xlib's error handler ends it, no destructor of the
// session's runs.
TEST(GuiHarnessTest, TheXServerDriverLauncherAndWebProcessesEndWithTheTestProcess) {
  struct Case {
    const char* how;
    int signal;
  };
  for (const Case c : {Case{"killed", SIGKILL}, Case{"ended without unwinding", SIGUSR1}}) {
    SCOPED_TRACE(c.how);
    test::TempDir work;
    const auto log = work / "holder.log";
    Child holder({ZARN_SESSION_HOLDER, work.path().string()}, {}, log);
    const auto ready = [&] { return test::read_file(log).find("ready\n") != std::string::npos; };
    eventually([&] { return ready() || !holder.running(); }, std::chrono::seconds(120));
    ASSERT_TRUE(ready()) << test::read_file(log);
    const auto processes = processes_below(holder.pid());
    for (const char* name : {"Xvfb", "WebKitWebDriver", "zarn-launcher-f", "WebKitWebProces"})
      ASSERT_TRUE(started(processes, name)) << name << " is not among the holder's processes";

    ASSERT_EQ(::kill(holder.pid(), c.signal), 0);
    const bool ended = eventually(
        [&] {
          return std::ranges::none_of(processes,
                                      [](const ProcessFacts& p) { return process_runs(p.pid); });
        },
        std::chrono::seconds(60));
    std::string left;
    for (const ProcessFacts& p : processes) {
      if (!process_runs(p.pid)) continue;
      left += " " + p.name + " (" + std::to_string(p.pid) + ")";
      ::kill(p.pid, SIGKILL);
    }
    EXPECT_TRUE(ended) << "still running:" << left;
  }
}

}  // namespace
}  // namespace zarn::gui
