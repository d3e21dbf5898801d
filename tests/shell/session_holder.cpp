// Holds one launcher session through the harness, as a window test does: an X server,
// WebKitWebDriver, the launcher and its web processes. It prints "ready" once the page has
// loaded, and on SIGUSR1 ends without unwinding, as a test process does that Xlib ends on an
// error.
//
// Usage: zarn-session-holder WORK_FOLDER
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gui_harness.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zarn-session-holder WORK_FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path work = argv[1];
  const zarn::gui::VirtualDisplay display(work / "xvfb.log");
  const zarn::gui::LauncherSession session(work, display.name(), work / "home",
                                           ZARN_FIXTURE_LAUNCHER);
  // Blocked only now: the children would keep the mask through their exec.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGUSR1);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  std::puts("ready");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&ending, &signal);
  std::exit(1);
}
