#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "support/temp_dir.hpp"

// Drives the real launcher under a private X server through WebKitWebDriver.
namespace zarn::gui {

using Environment = std::map<std::string, std::string>;

// A child process leading a process group of its own; the group ends when it is dropped.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const Environment& extra_env,
        const std::filesystem::path& output, int keep_fd = -1);
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept;
  ~Child() { stop(); }
  bool running() const;
  int pid() const { return pid_; }
  void stop();

 private:
  int pid_ = -1;
};

struct ScreenSize {
  int width = 1920;
  int height = 1080;
};

// Xvfb on a free display, found with -displayfd so no number is guessed.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::filesystem::path& log, ScreenSize screen = {});
  const std::string& name() const { return name_; }

 private:
  Child server_;
  std::string name_;
};

// Openbox on a display, for the cases that need a window manager (iconifying, for one).
class WindowManager {
 public:
  WindowManager(const std::string& display, const std::filesystem::path& work);

 private:
  Child manager_;
};

struct HttpReply {
  long status = 0;
  Json body;
};

// Waits (bounded, as a guard against a hang) until `condition` holds; false when it never did.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// One WebDriver session with a launcher started through a small wrapper that records the
// launcher's output and exit code.
class LauncherSession {
 public:
  // `launcher` is the program to start; `data_home` holds the launcher's own folders; pass the same
  // one again to see a restart.
  // `page` says what the first window shows, and so when it is ready; `extra_env` goes to the
  // launcher beside the harness's own.
  enum class Page { app, outside };
  LauncherSession(const std::filesystem::path& work, const std::string& display,
                  const std::filesystem::path& data_home, const std::string& launcher,
                  Page page = Page::app, const Environment& extra_env = {});
  ~LauncherSession();
  LauncherSession(const LauncherSession&) = delete;
  LauncherSession& operator=(const LauncherSession&) = delete;

  // Runs `body` (a function body) in the current window and gives its value.
  Json script(const std::string& body, const Json& args = Json::array());
  // Runs `body`, whose last argument is the callback that ends it.
  Json async_script(const std::string& body, const Json& args = Json::array());

  void click(const std::string& css);
  // Sets a form control's value the way typing does, so the page's handlers see it; false
  // without such a control.
  bool set_value(const std::string& css, const std::string& value);
  // Waits until the page holds an element for `css`.
  bool has(const std::string& css, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Presses and releases the secondary mouse button over the middle of the element.
  void right_click(const std::string& css);
  // The tooltip of every element for `css`, in document order, each read with the pointer over
  // the element's middle; empty for an element that shows none.
  std::vector<std::string> tooltips(const std::string& css);
  std::string text(const std::string& css);
  // The trimmed texts of every element for `css`, in document order.
  std::vector<std::string> texts(const std::string& css);
  // The current window's title as WebDriver reports it.
  std::string title();
  std::vector<std::string> window_handles();
  void switch_to(const std::string& handle);
  Json window_rect();
  // Asks WebDriver for this outer size of the current window; the window's own limits still hold.
  void set_window_size(int width, int height);
  // Writes what the current window shows as a PNG file.
  void save_screenshot(const std::filesystem::path& file);

  // Waits until the page of the current window has loaded: an app page with its bridge, an
  // outside page from its https address.
  void wait_for_page(Page page = Page::app);

  // The process group of the session: WebDriver, the launcher and its web processes.
  int process_group() const { return driver_.pid(); }

  std::string output() const;
  std::optional<int> exit_code() const;
  bool wait_for_exit();
  void end_session();

 private:
  HttpReply request(const std::string& method, const std::string& path, const Json& body = nullptr);
  Json value_of(const HttpReply& reply, const std::string& what);
  // Performs the mouse's `steps` (WebDriver pointer actions) in one go.
  void mouse_actions(const Json& steps, const std::string& what);

  std::filesystem::path exit_file_;
  std::filesystem::path output_file_;
  std::string base_;
  std::string session_;
  Child driver_;
};

}  // namespace zarn::gui
