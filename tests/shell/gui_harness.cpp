#include "gui_harness.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  throw std::runtime_error(name + " is not installed");
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string base64_decoded(const std::string& text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0) throw std::runtime_error("the screenshot is not Base64");
  // The block decoder keeps the bytes that the padding stands for.
  const auto padding = text.size() - text.find_last_not_of('=') - 1;
  bytes.resize(static_cast<std::size_t>(size) - padding);
  return bytes;
}

constexpr const char* SET_VALUE = R"JS(
  const [selector, value] = arguments;
  const element = document.querySelector(selector);
  if (!element) return false;
  const select = element instanceof HTMLSelectElement;
  Object.getOwnPropertyDescriptor(select ? HTMLSelectElement.prototype : HTMLInputElement.prototype, 'value').set.call(element, value);
  element.dispatchEvent(new Event(select ? 'change' : 'input', { bubbles: true }));
  return true;
)JS";

// The text of the tooltip that the element (or the control it is part of) names as its
// description; null while none shows.
constexpr const char* SHOWN_TOOLTIP = R"JS(
  const [selector, index] = arguments;
  const element = document.querySelectorAll(selector)[index];
  const names = element?.closest('[aria-describedby]')?.getAttribute('aria-describedby')?.split(' ') ?? [];
  const tooltip = names.map((name) => document.getElementById(name)).find((node) => node?.getAttribute('role') === 'tooltip');
  return tooltip ? tooltip.textContent : null;
)JS";

// Launches the launcher for WebKitWebDriver and records how it ended.
constexpr const char* WRAPPER = R"SH(#!/bin/sh
exit_file="$1"
output="$2"
shift 2
"$ZARN_TEST_LAUNCHER" "$@" >>"$output" 2>&1
code=$?
echo "$code" >"$exit_file.tmp" && mv "$exit_file.tmp" "$exit_file"
exit "$code"
)SH";

// In a process of its own, started once: ends the process groups of the children that are still
// running when the test process has ended, in whatever way, a SIGKILL or a crash included. It
// learns of each group through a pipe whose writing end only the test process holds, and acts
// once the pipe reads as closed. The launcher's web processes and the wrapper that starts it
// live in WebKitWebDriver's group, so they go with it.
class GroupReaper {
 public:
  static GroupReaper& instance() {
    static GroupReaper reaper;
    return reaper;
  }
  void watch(pid_t group) { tell(group); }
  void forget(pid_t group) { tell(-group); }

 private:
  static constexpr int MOST_GROUPS = 256;

  GroupReaper() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) reap_when_closed(fds[0]);
    ::close(fds[0]);
    writer_ = fds[1];
  }

  void tell(std::int32_t message) const {
    // A pipe write this small is never split.
    while (::write(writer_, &message, sizeof message) < 0 && errno == EINTR) {
    }
  }

  // Only calls that are safe after a fork in a process with threads.
  [[noreturn]] static void reap_when_closed(int reader) {
    ::setpgid(0, 0);  // away from the signals a terminal or CTest sends the test's group
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
      ::sigaction(signal, &ignore, nullptr);
    // Holding nothing else open: no pipe of the test's reads as open for it.
    ::close_range(0, static_cast<unsigned>(reader) - 1, 0);
    ::close_range(static_cast<unsigned>(reader) + 1, ~0u, 0);
    pid_t groups[MOST_GROUPS];
    int count = 0;
    std::int32_t message = 0;
    for (;;) {
      const ssize_t got = ::read(reader, &message, sizeof message);
      if (got < 0 && errno == EINTR) continue;
      if (got != static_cast<ssize_t>(sizeof message)) break;
      if (message > 0 && count < MOST_GROUPS) groups[count++] = message;
      if (message < 0) drop(groups, count, -message);
    }
    for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGTERM);
    // As Child::stop gives them: five seconds to end on their own.
    for (int round = 0; round < 250 && any_alive(groups, count); ++round) {
      const timespec pause{0, 20'000'000};
      ::nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
    ::_exit(0);
  }

  static void drop(pid_t* groups, int& count, pid_t group) {
    for (int i = 0; i < count; ++i) {
      if (groups[i] != group) continue;
      groups[i] = groups[--count];
      return;
    }
  }

  static bool any_alive(const pid_t* groups, int count) {
    for (int i = 0; i < count; ++i)
      if (::kill(-groups[i], 0) == 0) return true;
    return false;
  }

  int writer_ = -1;
};

}  // namespace

Child::Child(const std::vector<std::string>& argv, const Environment& extra_env,
             const fs::path& output, int keep_fd) {
  const std::string program = find_program(argv.at(0));
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    if (!extra_env.contains(name)) env_text.push_back(entry);
  }
  for (const auto& [name, value] : extra_env) env_text.push_back(name + "=" + value);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  GroupReaper& reaper = GroupReaper::instance();
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot open " + output.string());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    // Ends the program with the test process even before the reaper has heard of its group.
    // The signal follows the thread that forks: children start from the test's main thread.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
    ::execve(program.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::setpgid(pid, pid);
  reaper.watch(pid);
  pid_ = pid;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

bool Child::running() const {
  if (pid_ <= 0) return false;
  int status = 0;
  return ::waitpid(pid_, &status, WNOHANG) == 0;
}

void Child::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  int status = 0;
  bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; }, 5s);
  if (!ended) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  ::kill(-pid_, SIGKILL);  // helpers left in the group
  GroupReaper::instance().forget(pid_);
  pid_ = -1;
}

VirtualDisplay::VirtualDisplay(const fs::path& log, ScreenSize screen) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string geometry =
      std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
  server_ = Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry,
                   "-nolisten", "tcp", "-noreset"},
                  {}, log, fds[1]);
  ::close(fds[1]);
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + read_all(log));
  name_ = ":" + number;
}

WindowManager::WindowManager(const std::string& display, const fs::path& work) {
  // Openbox runs its startup command once it manages the screen.
  const fs::path ready = work / "openbox-ready";
  const fs::path config = work / "openbox-config";
  fs::create_directories(config);
  manager_ =
      Child({"openbox", "--sm-disable", "--startup", "touch " + ready.string()},
            {{"DISPLAY", display}, {"XDG_CONFIG_HOME", config.string()}}, work / "openbox.log");
  if (!eventually([&] { return fs::exists(ready); }))
    throw std::runtime_error("openbox did not start: " + read_all(work / "openbox.log"));
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

LauncherSession::LauncherSession(const fs::path& work, const std::string& display,
                                 const fs::path& data_home, const std::string& launcher, Page page,
                                 const Environment& extra_env) {
  static int counter = 0;
  const std::string tag = std::to_string(++counter);
  const fs::path wrapper = work / "run-launcher.sh";
  if (!fs::exists(wrapper)) {
    std::ofstream(wrapper) << WRAPPER;
    fs::permissions(wrapper, fs::perms::owner_all);
  }
  exit_file_ = work / ("exit-" + tag);
  output_file_ = work / ("launcher-" + tag + ".log");
  std::ofstream(output_file_).flush();

  Environment env = {
      {"DISPLAY", display},
      {"XDG_DATA_HOME", (data_home / "data").string()},
      {"XDG_CACHE_HOME", (data_home / "cache").string()},
      {"XDG_CONFIG_HOME", (data_home / "config").string()},
      {"XDG_RUNTIME_DIR", work.string()},
      // An empty Wine prefix: the launcher finds no DirectX 9 wherever it runs.
      {"WINEPREFIX", (data_home / "wine").string()},
      {"GSETTINGS_BACKEND", "memory"},
      {"NO_AT_BRIDGE", "1"},
      {"ZARN_TEST_AUTOMATION", "1"},
      {"ZARN_TEST_LAUNCHER", launcher},
  };
  for (const auto& [name, value] : extra_env) env[name] = value;
  for (int attempt = 0; attempt < 3 && session_.empty(); ++attempt) {
    const int port = free_port();
    base_ = "http://127.0.0.1:" + std::to_string(port);
    driver_ = Child({"WebKitWebDriver", "--port=" + std::to_string(port)}, env,
                    work / ("driver-" + tag + ".log"));
    if (!eventually([&] { return request("GET", "/status").status == 200; }, 10s)) continue;
    const Json caps = {{"capabilities",
                        {{"alwaysMatch",
                          {{"webkitgtk:browserOptions",
                            {{"binary", wrapper.string()},
                             {"args", {exit_file_.string(), output_file_.string()}}}},
                           {"timeouts", {{"script", 30000}}}}}}}};
    auto created = request("POST", "/session", caps);
    if (created.status != 200)
      throw std::runtime_error("no WebDriver session: " + created.body.dump());
    session_ = created.body["value"]["sessionId"].get<std::string>();
  }
  if (session_.empty()) throw std::runtime_error("WebKitWebDriver did not start");
  wait_for_page(page);
}

LauncherSession::~LauncherSession() {
  try {
    end_session();
  } catch (...) {
  }
  driver_.stop();
}

void LauncherSession::end_session() {
  if (session_.empty()) return;
  request("DELETE", "/session/" + session_);
  session_.clear();
}

HttpReply LauncherSession::request(const std::string& method, const std::string& path,
                                   const Json& body) {
  CURL* curl = curl_easy_init();
  std::string received;
  std::string sent = body.is_null() ? std::string() : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, (base_ + path).c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
  }
  HttpReply reply;
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = Json::parse(received, nullptr, false);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

Json LauncherSession::value_of(const HttpReply& reply, const std::string& what) {
  if (reply.status != 200) {
    throw std::runtime_error(what + " failed (" + std::to_string(reply.status) +
                             "): " + reply.body.dump());
  }
  return reply.body["value"];
}

Json LauncherSession::script(const std::string& body, const Json& args) {
  return value_of(
      request("POST", "/session/" + session_ + "/execute/sync", {{"script", body}, {"args", args}}),
      "script");
}

Json LauncherSession::async_script(const std::string& body, const Json& args) {
  return value_of(request("POST", "/session/" + session_ + "/execute/async",
                          {{"script", body}, {"args", args}}),
                  "async script");
}

void LauncherSession::click(const std::string& css) {
  auto found = value_of(request("POST", "/session/" + session_ + "/element",
                                {{"using", "css selector"}, {"value", css}}),
                        "find " + css);
  const std::string id = found.begin().value().get<std::string>();
  value_of(request("POST", "/session/" + session_ + "/element/" + id + "/click", Json::object()),
           "click " + css);
}

void LauncherSession::right_click(const std::string& css) {
  auto found = value_of(request("POST", "/session/" + session_ + "/element",
                                {{"using", "css selector"}, {"value", css}}),
                        "find " + css);
  const Json element = {{"element-6066-11e4-a52e-4f735466cecf", found.begin().value()}};
  mouse_actions({{{"type", "pointerMove"}, {"origin", element}, {"x", 0}, {"y", 0}},
                 {{"type", "pointerDown"}, {"button", 2}},
                 {{"type", "pointerUp"}, {"button", 2}}},
                "right-click " + css);
}

void LauncherSession::mouse_actions(const Json& steps, const std::string& what) {
  const Json pointer = {{"type", "pointer"},
                        {"id", "mouse"},
                        {"parameters", {{"pointerType", "mouse"}}},
                        {"actions", steps}};
  value_of(request("POST", "/session/" + session_ + "/actions", {{"actions", {pointer}}}), what);
}

std::vector<std::string> LauncherSession::tooltips(const std::string& css) {
  const Json found = value_of(request("POST", "/session/" + session_ + "/elements",
                                      {{"using", "css selector"}, {"value", css}}),
                              "find " + css);
  std::vector<std::string> shown;
  for (std::size_t index = 0; index < found.size(); ++index) {
    // By way of the window's corner: an element that took another's place under a pointer at
    // rest is not entered until the pointer moves in.
    mouse_actions({{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", 0}, {"y", 0}},
                   {{"type", "pointerMove"}, {"origin", found[index]}, {"x", 0}, {"y", 0}}},
                  "hover " + css);
    std::string text;
    eventually(
        [&] {
          const Json tooltip = script(SHOWN_TOOLTIP, {css, index});
          if (!tooltip.is_string()) return false;
          text = tooltip.get<std::string>();
          return true;
        },
        5s);
    shown.push_back(text);
  }
  return shown;
}

bool LauncherSession::set_value(const std::string& css, const std::string& value) {
  return script(SET_VALUE, {css, value}) == true;
}

bool LauncherSession::has(const std::string& css, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        return script("return document.querySelector(arguments[0]) !== null;", {css}) == true;
      },
      limit);
}

std::vector<std::string> LauncherSession::texts(const std::string& css) {
  return script(
             "return [...document.querySelectorAll(arguments[0])].map((e) => "
             "e.textContent.trim());",
             {css})
      .get<std::vector<std::string>>();
}

std::string LauncherSession::text(const std::string& css) {
  return script("return document.querySelector(arguments[0]).textContent;", {css})
      .get<std::string>();
}

std::string LauncherSession::title() {
  return value_of(request("GET", "/session/" + session_ + "/title"), "title").get<std::string>();
}

std::vector<std::string> LauncherSession::window_handles() {
  return value_of(request("GET", "/session/" + session_ + "/window/handles"), "window handles")
      .get<std::vector<std::string>>();
}

void LauncherSession::switch_to(const std::string& handle) {
  value_of(request("POST", "/session/" + session_ + "/window", {{"handle", handle}}),
           "switch window");
}

Json LauncherSession::window_rect() {
  return value_of(request("GET", "/session/" + session_ + "/window/rect"), "window rect");
}

void LauncherSession::set_window_size(int width, int height) {
  request("POST", "/session/" + session_ + "/window/rect", {{"width", width}, {"height", height}});
}

void LauncherSession::save_screenshot(const fs::path& file) {
  const std::string encoded =
      value_of(request("GET", "/session/" + session_ + "/screenshot"), "screenshot")
          .get<std::string>();
  std::ofstream(file, std::ios::binary) << base64_decoded(encoded);
}

void LauncherSession::wait_for_page(Page page) {
  const char* check =
      page == Page::app
          ? "return document.readyState === 'complete' && !!window.__ZARN_BRIDGE__;"
          : "return document.readyState === 'complete' && location.protocol === 'https:';";
  const bool ready = eventually([&] {
    try {
      return script(check).get<bool>();
    } catch (const std::exception&) {
      return false;
    }
  });
  if (!ready) throw std::runtime_error("the page did not load; launcher output:\n" + output());
}

std::string LauncherSession::output() const { return read_all(output_file_); }

std::optional<int> LauncherSession::exit_code() const {
  if (!fs::exists(exit_file_)) return std::nullopt;
  return std::stoi(read_all(exit_file_));
}

bool LauncherSession::wait_for_exit() {
  return eventually([&] { return exit_code().has_value(); });
}

}  // namespace zarn::gui
