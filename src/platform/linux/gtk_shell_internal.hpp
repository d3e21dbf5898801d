#pragma once

// Shared by the GTK/WebKitGTK implementation of the shell only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cassert>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.hpp"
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
  PointerPress last_press;
};

// What the shell keeps while its event loop runs; touched on the window thread only.
struct ShellState {
  AppSpec app;
  std::thread::id ui_thread;
  bool automation = false;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitSettings> settings;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
};
ShellState& state();

WindowEntry* find_window(std::string_view label);

// The page's background behind the view until its first frame; the view's own context menu cut
// down to editing in text fields.
void dress_view(WindowEntry& entry);
// The work area of the monitor showing `window`, or of the primary one before it is shown.
std::optional<GdkRectangle> work_area(GtkWindow* window);
// The inner size a window takes for `size`: within its limits and, above its minimum, its screen.
LogicalSize fitted_size(const WindowSpec& spec, LogicalSize size, GtkWindow* window);
void center_window(WindowEntry& entry);
[[nodiscard]] Status destroy_window(std::string_view label);

// Moves messages between the pages and the shared bridge; starting it takes events to the
// pages and calls to `handler`.
void start_bridge(CallHandler handler);
void install_bridge(WindowEntry& entry);
void remove_bridge(WindowEntry& entry);

// Pages served from the program.
void serve_app_request(WebKitURISchemeRequest* request, gpointer user_data);

}  // namespace zarn::platform::shell::gtk
