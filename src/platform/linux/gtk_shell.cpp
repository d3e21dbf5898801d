#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "common/clock.hpp"
#include "common/output.hpp"
#include "platform/app_exit.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/gtk_shell_internal.hpp"
#include "platform/ui_thread.hpp"

namespace zarn::platform::shell::gtk {
namespace {

std::atomic<bool> g_loop_running{false};
std::atomic<int> g_exit_code{0};
constexpr guint STORAGE_SETTLE_MS = 1000;
constexpr std::size_t MAX_RELOADS = 3;
constexpr auto RELOAD_SPAN = std::chrono::minutes(1);

// Local storage and the web caches live in the launcher's own folders and outlast a run; with
// no home to put them in, the window does not start (web_view_storage).
Result<GObjectPtr<WebKitWebsiteDataManager>> make_data_manager() {
  auto storage = ZARN_TRY(web_view_storage());
  return GObjectPtr<WebKitWebsiteDataManager>(
      webkit_website_data_manager_new("base-data-directory", storage.data.c_str(),
                                      "base-cache-directory", storage.cache.c_str(), nullptr));
}

void post_task(UiTask task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<UiTask*>(data))();
        return G_SOURCE_REMOVE;
      },
      new UiTask(std::move(task)), [](gpointer data) { delete static_cast<UiTask*>(data); });
}

// Every frame stays on the app's own pages; new windows are never opened for a page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  ZARN_ASSERT_UI_THREAD();
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  block_navigation(decision, type, uri);
  return TRUE;
}

GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_view_close(WebKitWebView*, gpointer data) {
  // A page or an automation client asked to close: the window goes with its view.
  (void)destroy_window(static_cast<WindowEntry*>(data)->spec.label);
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    entry.last_press = {true, event->button, static_cast<int>(event->x_root),
                        static_cast<int>(event->y_root), event->time};
  }
  return FALSE;
}

// A web process that cannot start or keeps dying would be reloaded for ever, burning the CPU
// and never painting; after a few tries the window says so and waits.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (page_given_up(entry)) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory";
  const auto now = zarn::clock().now();
  auto& reloads = entry.reloads;
  while (!reloads.empty() && now - reloads.front() >= RELOAD_SPAN) reloads.pop_front();
  if (reloads.size() >= MAX_RELOADS) {
    out::line(
        fmt::format("The page of window `{}` ended ({}) {} times within a minute; it is "
                    "not reloaded again",
                    entry.spec.label, why, reloads.size() + 1));
    show_page_lost(entry);
    return;
  }
  reloads.push_back(now);
  out::line(fmt::format("The page of window `{}` ended ({}); reloading it", entry.spec.label, why));
  webkit_web_view_reload(view);
}

void on_realize(GtkWidget* widget, gpointer data) {
  const auto& spec = static_cast<WindowEntry*>(data)->spec;
  int removed = 0;
  if (!spec.maximizable) removed |= GDK_FUNC_MAXIMIZE;
  if (!spec.resizable) removed |= GDK_FUNC_RESIZE;
  if (!spec.minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (!spec.closable) removed |= GDK_FUNC_CLOSE;
  if (removed != 0) {
    gdk_window_set_functions(gtk_widget_get_window(widget),
                             static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
  }
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (is_outside(*entry))
    clear_outside_storage();
  else
    remove_bridge(*entry);
  auto& windows = state().windows;
  if (auto it = windows.find(entry->spec.label); it != windows.end() && it->second.get() == entry)
    windows.erase(it);
  if (windows.empty() && g_loop_running.exchange(false)) {
    // Local storage commits its writes half a second after they were made, in the network
    // process, which ends with this one: give the last writes of the pages time to land.
    g_timeout_add(
        STORAGE_SETTLE_MS,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
}

void apply_inner_size(WindowEntry& entry, LogicalSize requested) {
  entry.inner_asked = requested;
  const LogicalSize size = fitted_size(entry.spec, requested, entry.window, entry.frame_room);
  // A window the user cannot resize takes its size from what its view asks for.
  if (!entry.spec.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(entry.view), size.width, size.height);
  gtk_window_resize(entry.window, size.width, size.height);
}

// A related view would take an outside page's process and temporary storage along.
WebKitWebView* any_app_view() {
  for (auto& [label, entry] : state().windows)
    if (!is_outside(*entry)) return entry->view;
  return nullptr;
}

// A later window shares the first one's web process, which saves most of its memory.
GtkWidget* new_web_view(WindowEntry& entry) {
  auto& s = state();
  WebKitWebView* related = any_app_view();
  const gboolean automated = s.automation == ShellState::Automation::app ? TRUE : FALSE;
  if (related != nullptr)
    return GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", entry.content.get(),
        "settings", s.settings.get(), "is-controlled-by-automation", automated, nullptr));
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context.get(),
                                 "user-content-manager", entry.content.get(), "settings",
                                 s.settings.get(), "is-controlled-by-automation", automated,
                                 nullptr));
}

// Title, decorations, size limits and placement of a new window as its WindowSpec asks.
void shape_window(GtkWindow* window, GtkWidget* view, const WindowSpec& spec) {
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_decorated(window, spec.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(window, spec.closable ? TRUE : FALSE);
  gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
  GdkGeometry hints{};
  int mask = 0;
  if (spec.min_inner) {
    hints.min_width = spec.min_inner->width;
    hints.min_height = spec.min_inner->height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_inner) {
    hints.max_width = spec.max_inner->width;
    hints.max_height = spec.max_inner->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0)
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  const LogicalSize size = fitted_size(spec, spec.inner, window);
  gtk_window_set_default_size(window, size.width, size.height);
  if (!spec.resizable) gtk_widget_set_size_request(view, size.width, size.height);
  if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, spec.focused ? TRUE : FALSE);
}

void connect_window_signals(WindowEntry* entry) {
  GtkWidget* view = GTK_WIDGET(entry->view);
  if (is_outside(*entry))
    connect_outside_signals(*entry);
  else
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), entry);
  g_signal_connect(view, "create", G_CALLBACK(on_create_view), entry);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), entry);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), entry);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), entry);
  g_signal_connect(GTK_WIDGET(entry->window), "realize", G_CALLBACK(on_realize), entry);
  g_signal_connect(GTK_WIDGET(entry->window), "destroy", G_CALLBACK(on_window_destroy), entry);
}

Status create_window_now(const WindowSpec& spec) {
  ZARN_ASSERT_UI_THREAD();
  auto& s = state();
  if (s.windows.contains(spec.label))
    return fail(fmt::format("a window labelled `{}` already exists", spec.label));
  if (spec.outside_page) {
    if (auto usable = check_outside_page(*spec.outside_page); !usable) return usable;
  }

  auto entry = std::make_unique<WindowEntry>();
  entry->spec = spec;
  entry->inner_asked = spec.inner;
  GtkWidget* view = nullptr;
  if (spec.outside_page) {
    prepare_outside_content(*entry);
    view = new_outside_view(*entry);
  } else {
    entry->content.reset(webkit_user_content_manager_new());
    install_bridge(*entry);
    view = new_web_view(*entry);
  }
  entry->view = WEBKIT_WEB_VIEW(view);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = GTK_WINDOW(window);
  shape_window(entry->window, view, spec);
  gtk_container_add(GTK_CONTAINER(window), view);
  dress_view(*entry);

  auto* raw = entry.get();
  connect_window_signals(raw);
  s.windows.emplace(spec.label, std::move(entry));

  if (spec.outside_page)
    load_outside_page(*raw);
  else
    webkit_web_view_load_uri(raw->view, (std::string(APP_PREFIX) + spec.page).c_str());
  gtk_widget_show(view);
  if (spec.visible) show_window(*raw);
  return {};
}

// Runs `job` on the window thread and waits for it; on the window thread itself it runs at once.
template <class F>
Status on_ui(F job) {
  if (on_ui_thread()) return job();
  if (!g_loop_running.load()) return fail("the window system is not running");
  std::promise<Status> done;
  auto answer = done.get_future();
  post_task([&done, &job] { done.set_value(job()); });
  return answer.get();
}

class GtkWindows final : public Windows {
 public:
  bool exists(std::string_view label) override {
    std::string key(label);
    bool found = false;
    auto status = on_ui([&]() -> Status {
      found = find_window(key) != nullptr;
      return {};
    });
    return status && found;
  }

  Status create(const WindowSpec& spec) override {
    return on_ui([&] { return create_window_now(spec); });
  }

  Status focus(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Status {
      // Presenting would show it before its frame's size is known; it is focused once shown.
      if (e.frame_wait != 0) return {};
      gtk_window_present(e.window);
      gtk_widget_grab_focus(GTK_WIDGET(e.view));
      return {};
    });
  }

  Status close(std::string_view label) override {
    std::string key(label);
    return on_ui([&] { return destroy_window(key); });
  }

  Status set_inner_size(std::string_view label, LogicalSize size) override {
    return with_window(label, [size](WindowEntry& e) -> Status {
      apply_inner_size(e, size);
      return {};
    });
  }

  Status center(std::string_view label) override {
    return with_window(label, [](WindowEntry& e) -> Status {
      center_window(e);
      return {};
    });
  }

 private:
  template <class F>
  Status with_window(std::string_view label, F job) {
    std::string key(label);
    return on_ui([&]() -> Status {
      WindowEntry* entry = find_window(key);
      if (entry == nullptr) return fail(fmt::format("no window labelled `{}`", key));
      return job(*entry);
    });
  }
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state().app.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                     // The client drives the windows the launcher opens itself.
                     WindowEntry* main = nullptr;
                     if (!state().app.windows.empty())
                       main = find_window(state().app.windows.front().label);
                     return main != nullptr ? main->view : nullptr;
                   }),
                   nullptr);
}

ShellState::Automation automation_requested() {
#if ZARN_TEST_BUILD
  const auto asked = get_env("ZARN_TEST_AUTOMATION");
  if (asked == "1") return ShellState::Automation::app;
  if (asked == "outside") return ShellState::Automation::outside;
#endif
  return ShellState::Automation::none;
}

void set_default_icon(const WindowIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.data(), icon.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, ICON_SIDE,
                                                ICON_SIDE, ICON_SIDE * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

Status prepare_web_context(ShellState& s) {
  auto data_manager = ZARN_TRY(make_data_manager());
  s.context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Local pages only: no in-memory page cache or speculative loads to pay for.
  webkit_web_context_set_cache_model(s.context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(s.context.get(), APP_SCHEME, serve_app_request, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);

  s.settings.reset(webkit_settings_new());
  webkit_settings_set_enable_javascript(s.settings.get(), TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(s.settings.get(), FALSE);
  webkit_settings_set_enable_html5_local_storage(s.settings.get(), TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s.settings.get(), FALSE);
#if ZARN_TEST_BUILD
  webkit_settings_set_enable_developer_extras(s.settings.get(), TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s.settings.get(), TRUE);
#endif

  // Only one context of the process can take an automation client.
  s.automation = automation_requested();
  WebKitWebContext* automated = nullptr;
  if (s.automation == ShellState::Automation::app) automated = s.context.get();
  if (s.automation == ShellState::Automation::outside) automated = outside_context();
  if (automated != nullptr) {
    webkit_web_context_set_automation_allowed(automated, TRUE);
    g_signal_connect(automated, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  return {};
}

}  // namespace

ShellState& state() {
  static auto* s = new ShellState();
  return *s;
}

bool on_ui_thread() { return std::this_thread::get_id() == state().ui_thread; }

bool is_app_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(APP_PREFIX);
}

std::string describe_origin(const char* uri) {
  if (uri == nullptr) return "(none)";
  std::string_view text(uri);
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::string(text.substr(0, text.find(':')));
  const auto host_end = text.find_first_of("/?#", scheme_end + 3);
  return std::string(text.substr(0, host_end));
}

void block_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      const char* uri) {
  out::line(fmt::format(
      "Blocked {} to {}",
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "a new window" : "navigation",
      describe_origin(uri)));
  webkit_policy_decision_ignore(decision);
}

WindowEntry* find_window(std::string_view label) {
  ZARN_ASSERT_UI_THREAD();
  auto& windows = state().windows;
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

void center_window(WindowEntry& entry) {
  ZARN_ASSERT_UI_THREAD();
  const auto area = work_area(entry.window);
  if (!area) {
    gtk_window_set_position(entry.window, GTK_WIN_POS_CENTER);
    return;
  }
  int width = 0;
  int height = 0;
  gtk_window_get_size(entry.window, &width, &height);
  width += entry.frame_room.width;
  height += entry.frame_room.height;
  gtk_window_move(entry.window, area->x + std::max(0, (area->width - width) / 2),
                  area->y + std::max(0, (area->height - height) / 2));
}

Status destroy_window(std::string_view label) {
  ZARN_ASSERT_UI_THREAD();
  WindowEntry* entry = find_window(label);
  if (entry == nullptr) return fail(fmt::format("no window labelled `{}`", label));
  gtk_widget_destroy(GTK_WIDGET(entry->window));
  return {};
}

}  // namespace zarn::platform::shell::gtk

namespace zarn::platform::shell {

Result<int> run(AppSpec spec) {
  using namespace gtk;
  auto& s = state();
  s.ui_thread = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  prefer_dark_look();
  s.app = std::move(spec);
  if (auto prepared = prepare_web_context(s); !prepared) return fail(prepared.error());
  // Without them the outside pages still open, trusting the system's store alone.
  if (auto trust = load_outside_trust(s); !trust) out::line(trust.error());
  set_default_icon(s.app.default_icon);

  set_ui_thread_poster(post_task);
  start_bridge(s.app.on_call);

  static GtkWindows windows;
  g_exit_code = 0;
  g_loop_running = true;
  // Ending the application closes every window; the loop then ends as after the last close.
  set_exit_requester([](int code) {
    if (!g_loop_running) return false;
    g_exit_code = code;
    post_to_ui_thread([] {
      std::vector<std::string> labels;
      for (const auto& [label, entry] : state().windows) labels.push_back(label);
      for (const auto& label : labels) (void)destroy_window(label);
    });
    return true;
  });
  set_active_windows(&windows);
  for (const auto& window : s.app.windows) {
    if (auto created = create_window_now(window); !created) {
      return fail(created.error().with_context(
          fmt::format("failed to create the window `{}`: ", window.label)));
    }
  }
  if (s.app.setup) {
    if (auto ready = s.app.setup(windows); !ready) return fail(ready.error());
  }
  if (g_loop_running) gtk_main();
  g_loop_running = false;
  set_exit_requester(nullptr);
  set_active_windows(nullptr);
  return g_exit_code.load();
}

}  // namespace zarn::platform::shell
