#pragma once

// Shared by the GTK/WebKitGTK implementation of the shell only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cassert>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.hpp"
#include "common/secret_text.hpp"
#include "platform/shell.hpp"

namespace zarn::platform::shell::gtk {

inline constexpr std::string_view APP_ORIGIN = "zarn://app";
inline constexpr std::string_view APP_PREFIX = "zarn://app/";
inline constexpr const char* APP_SCHEME = "zarn";

bool is_app_uri(const char* uri);

// GTK and WebKit are not thread-safe and say nothing when called from elsewhere.
bool on_ui_thread();
#define ZARN_ASSERT_UI_THREAD() assert(::zarn::platform::shell::gtk::on_ui_thread())

struct GObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct PointerPress {
  bool valid = false;
  guint button = 0;
  int x_root = 0;
  int y_root = 0;
  guint32 time = 0;
};

struct WindowEntry {
  WindowSpec spec;
  GtkWindow* window = nullptr;  // owned by GTK as a toplevel
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  SecretText frame_key;  // what the top frame's bridge script prefixes its messages with
  PointerPress last_press;
  // When the page was reloaded after its web process ended, newest last; once it has ended too
  // often the view leaves the window, which says the page could not be shown.
  std::deque<std::chrono::steady_clock::time_point> reloads;
  GObjectPtr<WebKitWebView> given_up_view;
  // Outside pages only: hosts let through once, and a first page held back while the storage
  // of an earlier one is still being cleared.
  std::set<std::string, std::less<>> trusted_hosts;
  bool first_load_held = false;
  // The inner size last asked for, and the room the window manager's frame takes around the
  // window, known once it has said so; a framed window waits for it before it is first shown.
  LogicalSize inner_asked{0, 0};
  LogicalSize frame_room{0, 0};
  unsigned frame_wait = 0;      // the number of the wait for it; 0 when not waiting
  bool frame_settling = false;  // shown with a frame the window manager may yet correct
};

inline bool is_outside(const WindowEntry& entry) { return entry.spec.outside_page.has_value(); }
// No page and no web process any more: scripts and zoom have nothing to reach.
inline bool page_given_up(const WindowEntry& entry) { return entry.given_up_view != nullptr; }

// What the shell keeps while its event loop runs; touched on the window thread only.
struct ShellState {
  AppSpec app;
  std::thread::id ui_thread;
  // Test builds: the pages an automation client may drive, the application's or the outside ones.
  enum class Automation { none, app, outside } automation = Automation::none;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitSettings> settings;
  GObjectPtr<WebKitWebContext> outside_context;  // made with the first outside page
  GObjectPtr<GTlsDatabase> outside_trust;        // the outside pages' extra authorities, if any
  int outside_clears = 0;                        // storage clears still running
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
};
ShellState& state();

WindowEntry* find_window(std::string_view label);

// "scheme://host:port" of `uri`, for log lines that must not carry a path or a query.
std::string describe_origin(const char* uri);
// Refuses a navigation or a new window and says so in the log.
void block_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      const char* uri);

// The dark variant of the GTK theme, which the views' pop-ups and native controls follow.
void prefer_dark_look();
// The page's background behind the view until its first frame; the view's own context menu cut
// down to editing in text fields.
void dress_view(WindowEntry& entry);
// Takes the view out of its window and says in its place that the page could not be shown.
void show_page_lost(WindowEntry& entry);
// The work area of the monitor showing `window`, or of the primary one before it is shown.
std::optional<GdkRectangle> work_area(GtkWindow* window);
// The inner size a window takes for `size`: within its limits and, above its minimum, its screen
// less `frame_room`.
LogicalSize fitted_size(const WindowSpec& spec, LogicalSize size, GtkWindow* window,
                        LogicalSize frame_room = {0, 0});
// Centres the window with its frame on its screen.
void center_window(WindowEntry& entry);
// Shows a new window, a framed one once its frame's size is known, and focuses it if its spec
// asks.
void show_window(WindowEntry& entry);
[[nodiscard]] Status destroy_window(std::string_view label);

// Moves messages between the pages and the shared bridge; starting it takes events to the
// pages and calls to `handler`.
void start_bridge(CallHandler handler);
void install_bridge(WindowEntry& entry);
void remove_bridge(WindowEntry& entry);

// Outside pages: a view of their own with nothing of the application in it.
[[nodiscard]] Status check_outside_page(const OutsidePage& page);
void prepare_outside_content(WindowEntry& entry);
WebKitWebContext* outside_context();
GtkWidget* new_outside_view(WindowEntry& entry);
void connect_outside_signals(WindowEntry& entry);
// Loads the first page, unless the storage of a closed outside page is still being cleared.
void load_outside_page(WindowEntry& entry);
// What an outside page kept goes with its window.
void clear_outside_storage();
[[nodiscard]] Status load_outside_trust(ShellState& s);

// Pages served from the program.
void serve_app_request(WebKitURISchemeRequest* request, gpointer user_data);

}  // namespace zarn::platform::shell::gtk
