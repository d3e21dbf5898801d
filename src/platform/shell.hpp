#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_events.hpp"
#include "common/result.hpp"

// The desktop webview shell: windows with one webview each, pages served from the program, a
// command bridge into the native side and events out to the pages.
namespace zarn::platform::shell {

struct LogicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// The shell's own commands that a page may call, each only when its window's list names it.
inline constexpr std::array<std::string_view, 7> BUILTIN_COMMANDS = {
    "plugin:event|emit",
    "plugin:event|listen",
    "plugin:webview|set_webview_zoom",
    "plugin:window|center",
    "plugin:window|close",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
};
bool is_builtin_command(std::string_view name);

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// An outside page shown in a window of its own: the window has no command bridge and nothing of
// the application's pages or storage, keeps no storage beyond its life, refuses every download
// and new window, and leaves the page only where the filter allows. Outside pages open at the
// same time share one temporary store, emptied when one of them closes.
struct OutsidePage {
  std::string url;          // the first page, https
  std::string init_script;  // runs in every page of the window before the page's own scripts
  // Asked for every navigation, on the window thread; false refuses it. Must not block.
  std::function<bool(std::string_view url)> allow_navigation;
};

struct WindowSpec {
  std::string label;
  std::string page;  // path inside the application, e.g. "index.html"; unused with outside_page
  std::optional<OutsidePage> outside_page;
  std::string title;
  LogicalSize inner{800, 600};  // fitted to its screen's work area, though never below min_inner
  std::optional<LogicalSize> min_inner;
  std::optional<LogicalSize> max_inner;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool centered = false;
  bool visible = true;
  bool focused = true;
  // What the window shows until its page paints: the page's own background, so it never flashes.
  std::optional<Rgb> background;
  std::vector<std::string> builtins;  // built-in commands this window's page may call
};

struct Asset {
  std::string mime;
  std::string bytes;
};
// Finds a page resource by its path from the root, beginning with "/".
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// One named call from a page. The label is bound by the shell to the webview that made the
// call; the page never supplies it.
struct Call {
  using Answer = std::function<void(bool ok, std::string text)>;
  std::string name;
  std::string webview_label;
  json::CheckedText args;  // the call's arguments as the page sent them; absent: none
  Answer answer;  // ok: the JSON text of the value; otherwise the error text. Exactly once.
};
// Receives every call that is not one of the shell's built-ins, on the shell's delivery thread
// (never the window thread), so a handler that waits holds up no window.
using CallHandler = std::function<void(Call call)>;

// Window operations on the running shell. Callable from any thread: each is carried out on
// the window thread and waited for.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual bool exists(std::string_view label) = 0;
  [[nodiscard]] virtual Status create(const WindowSpec& spec) = 0;  // refuses a label in use
  [[nodiscard]] virtual Status focus(std::string_view label) = 0;
  [[nodiscard]] virtual Status close(std::string_view label) = 0;
  [[nodiscard]] virtual Status set_inner_size(std::string_view label, LogicalSize size) = 0;
  [[nodiscard]] virtual Status center(std::string_view label) = 0;
};

// The windows of the running shell; before the shell runs (and after it ended) every
// operation fails and no window exists.
Windows& windows();

// Installed by the shell implementation while its event loop runs.
void set_active_windows(Windows* active);

inline constexpr std::size_t ICON_SIDE = 16;
using WindowIcon = std::array<std::uint8_t, ICON_SIDE * ICON_SIDE * 4>;  // 8-bit RGBA rows

struct AppSpec {
  std::string product_name;
  std::string identifier;
  std::vector<WindowSpec> windows;  // created at start, in order
  AssetLookup assets;
  CallHandler on_call;
  std::function<Status(Windows&)> setup;  // runs on the window thread once the windows exist
  WindowIcon default_icon{};
  // Authorities that the servers of outside pages may also be certified by, beside the
  // system's store; none: the system's store alone.
  std::optional<std::filesystem::path> outside_page_ca_file;
};

// Runs the window event loop on the calling thread. Returns the exit code once the last
// window has closed, or the error that kept the shell from starting.
[[nodiscard]] Result<int> run(AppSpec spec);

}  // namespace zarn::platform::shell
