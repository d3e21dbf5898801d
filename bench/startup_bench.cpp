// Start-up benchmark: spawns the launcher and Chromium in app mode on the same pages under one
// private X server, in pairs whose order alternates (launcher first in odd pairs, Chromium in
// even ones, so that neither always meets a machine the other just warmed), and reports the
// time from spawn to first paint and the proportional set size summed over each one's
// processes once it has settled, with the least, median and largest ratio of the pairs. The
// launcher gets no setting of its own: it starts as a player starts it and picks its renderer
// itself. Both get the same environment (private folders, no accessibility bus).
//
// Usage: zarn-startup-bench [PAIRS]   (default 5; Chromium: the Debian package `chromium`)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_harness.hpp"
#include "main/asset_store.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib defines macros (Status among them) that clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int SCREEN_W = 1920;
constexpr int SCREEN_H = 1080;
constexpr int WIN_X = (SCREEN_W - 1280) / 2;
constexpr int WIN_Y = (SCREEN_H - 720) / 2;
// The body of either window, below Chromium's own title bar.
constexpr int REGION_X = WIN_X + 8;
constexpr int REGION_Y = WIN_Y + 48;
constexpr int REGION_W = 1280 - 16;
constexpr int REGION_H = 720 - 64;

// Serves the embedded pages over loopback HTTP for Chromium.
class PageServer {
 public:
  PageServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  int port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::thread([client] { answer(client); }).detach();
    }
  }

  static void answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream line(request);
    std::string method, path;
    line >> method >> path;
    path = path.substr(0, path.find('?'));
    auto asset = zarn::assets::embedded_store().lookup(path);
    std::string head;
    std::string body;
    if (asset) {
      body = std::move(asset->bytes);
      head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(asset->mime) + "\r\n";
    } else {
      body = "Not found";
      head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
    }
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    std::string reply = head + body;
    for (size_t sent = 0; sent < reply.size();) {
      ssize_t n = ::write(client, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(client);
  }

  int fd_ = -1;
  int port_ = 0;
};

// First paint: the first frame in which the window's body shows more than one colour.
bool region_painted(Display* display) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), REGION_X, REGION_Y, REGION_W,
                            REGION_H, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool painted = false;
  for (int y = 0; y < REGION_H && !painted; y += 2) {
    for (int x = 0; x < REGION_W; x += 2) {
      if (XGetPixel(image, x, y) != first) {
        painted = true;
        break;
      }
    }
  }
  XDestroyImage(image);
  return painted;
}

std::vector<int> processes_of(int root) {
  std::vector<std::pair<int, int>> parent;  // pid, ppid
  std::map<int, int> session;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int ppid = 0, pgrp = 0, sid = 0;
    rest >> state >> ppid >> pgrp >> sid;
    const int pid = std::stoi(name);
    parent.push_back({pid, ppid});
    session[pid] = pgrp;
  }
  std::set<int> found = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent) {
      if ((found.contains(ppid) || session[pid] == root) && found.insert(pid).second) grew = true;
    }
  }
  return {found.begin(), found.end()};
}

long pss_kib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value >> unit;
      return value;
    }
    std::getline(rollup, unit);
  }
  return 0;
}

std::string process_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct Sample {
  double paint_ms = 0;
  double pss_mib = 0;
  int processes = 0;
  std::string breakdown;  // each process's name and PSS, to see which one a change moved
};

Sample measure(Display* display, const std::vector<std::string>& argv,
               const zarn::gui::Environment& env, const fs::path& log) {
  while (region_painted(display)) std::this_thread::sleep_for(20ms);  // the previous window is gone
  const auto start = Clock::now();
  zarn::gui::Child child(argv, env, log);
  Sample sample;
  if (!zarn::gui::eventually([&] { return region_painted(display); }, 60s)) {
    throw std::runtime_error(argv.front() + " never painted; see " + log.string());
  }
  sample.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::this_thread::sleep_for(3s);  // let it settle before counting memory
  long total = 0;
  const auto pids = processes_of(child.pid());
  for (int pid : pids) {
    const long pss = pss_kib(pid);
    total += pss;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.1f", sample.breakdown.empty() ? "" : ", ",
                  process_name(pid).c_str(), static_cast<double>(pss) / 1024.0);
    sample.breakdown += part;
  }
  sample.pss_mib = static_cast<double>(total) / 1024.0;
  sample.processes = static_cast<int>(pids.size());
  child.stop();
  return sample;
}

// What the page costs to fetch and parse: its scripts and style sheets, raw and as stored.
void print_page_sizes() {
  struct Sizes {
    std::uint64_t raw = 0;
    std::uint64_t brotli = 0;
  };
  Sizes scripts;
  Sizes styles;
  for (const auto& entry : zarn::assets::embedded_store().entries()) {
    Sizes* kind = entry.path.ends_with(".js")    ? &scripts
                  : entry.path.ends_with(".css") ? &styles
                                                 : nullptr;
    if (kind == nullptr) continue;
    kind->raw += entry.size;
    kind->brotli += entry.stored_size;
  }
  std::printf("page: JavaScript %.1f KiB (Brotli %.1f KiB), CSS %.1f KiB (Brotli %.1f KiB)\n",
              scripts.raw / 1024.0, scripts.brotli / 1024.0, styles.raw / 1024.0,
              styles.brotli / 1024.0);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "min M  median D  max X" of the ratio of each pair.
void print_ratios(const char* label, const std::vector<double>& tops,
                  const std::vector<double>& bottoms) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < tops.size(); ++i) ratios.push_back(tops[i] / bottoms[i]);
  std::printf("%s: min %.2f  median %.2f  max %.2f\n", label,
              *std::min_element(ratios.begin(), ratios.end()), median(ratios),
              *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  zarn::test::TempDir work;
  zarn::gui::VirtualDisplay xvfb(work / "xvfb.log");
  Display* display = XOpenDisplay(xvfb.name().c_str());
  if (display == nullptr) {
    std::fputs("cannot open the virtual display\n", stderr);
    return 1;
  }
  print_page_sizes();
  PageServer server;
  const std::string page = "http://127.0.0.1:" + std::to_string(server.port()) + "/index.html";

  std::vector<double> launcher_paint, launcher_pss, chromium_paint, chromium_pss;
  for (int run = 0; run < pairs; ++run) {
    const auto home = work / ("home-" + std::to_string(run));
    const zarn::gui::Environment env = {
        {"DISPLAY", xvfb.name()},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
    };
    std::vector<std::string> chromium_argv = {
        "chromium",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-extensions",
        "--password-store=basic",
        "--user-data-dir=" + (home / "chromium").string(),
        "--app=" + page,
        "--window-position=" + std::to_string(WIN_X) + "," + std::to_string(WIN_Y),
        "--window-size=1280,720"};
    // Chromium refuses to start as root with its sandbox; a player's Chromium keeps it.
    if (::geteuid() == 0) chromium_argv.insert(chromium_argv.begin() + 1, "--no-sandbox");
    const bool launcher_first = run % 2 == 0;
    Sample launcher, chromium;
    if (!launcher_first) chromium = measure(display, chromium_argv, env, work / "chromium.log");
    launcher = measure(display, {ZARN_LAUNCHER_PATH}, env, work / "launcher.log");
    if (launcher_first) chromium = measure(display, chromium_argv, env, work / "chromium.log");
    std::printf(
        "pair %d (%s first): launcher %.0f ms %.1f MiB (%d processes); chromium %.0f ms %.1f MiB "
        "(%d processes)\n",
        run + 1, launcher_first ? "launcher" : "chromium", launcher.paint_ms, launcher.pss_mib,
        launcher.processes, chromium.paint_ms, chromium.pss_mib, chromium.processes);
    std::printf("  launcher PSS by process (MiB): %s\n", launcher.breakdown.c_str());
    std::fflush(stdout);
    launcher_paint.push_back(launcher.paint_ms);
    launcher_pss.push_back(launcher.pss_mib);
    chromium_paint.push_back(chromium.paint_ms);
    chromium_pss.push_back(chromium.pss_mib);
  }
  const double paint_ratio = median(launcher_paint) / median(chromium_paint);
  const double pss_ratio = median(launcher_pss) / median(chromium_pss);
  std::printf(
      "median first paint: launcher %.0f ms, chromium %.0f ms; ratio %.2f (aim: at most 0.8)\n",
      median(launcher_paint), median(chromium_paint), paint_ratio);
  std::printf("median PSS: launcher %.1f MiB, chromium %.1f MiB; ratio %.2f (aim: at most 0.5)\n",
              median(launcher_pss), median(chromium_pss), pss_ratio);
  print_ratios("first paint, launcher / chromium", launcher_paint, chromium_paint);
  print_ratios("PSS, launcher / chromium", launcher_pss, chromium_pss);
  XCloseDisplay(display);
  return 0;
}
