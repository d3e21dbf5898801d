#include <algorithm>
#include <vector>

#include "platform/linux/gtk_shell_internal.hpp"

namespace zarn::platform::shell::gtk {
namespace {

constexpr const char* PAGE_LOST_TEXT =
    "The launcher's page could not be shown. Close the launcher and start it again.";

gboolean on_draw_background(GtkWidget*, cairo_t* cr, gpointer data) {
  const Rgb& colour = *static_cast<WindowEntry*>(data)->spec.background;
  cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
  cairo_paint(cr);
  return FALSE;
}

bool is_editing_action(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return true;
    default:
      return false;
  }
}

// The pages are an application, not documents: no Back, Reload or Inspect Element. A text field
// keeps cut, copy and paste; everywhere else no menu opens.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  std::vector<WebKitContextMenuItem*> others;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (!is_editing_action(entry)) others.push_back(entry);
  }
  for (auto* entry : others) webkit_context_menu_remove(menu, entry);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void prefer_dark_look() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings != nullptr)
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void show_page_lost(WindowEntry& entry) {
  GtkWidget* view = GTK_WIDGET(entry.view);
  // The entry keeps the view, unparented and without a web process, until its window goes.
  entry.given_up_view.reset(WEBKIT_WEB_VIEW(g_object_ref(view)));
  gtk_container_remove(GTK_CONTAINER(entry.window), view);
  GtkWidget* notice = gtk_label_new(PAGE_LOST_TEXT);
  gtk_label_set_line_wrap(GTK_LABEL(notice), TRUE);
  gtk_label_set_justify(GTK_LABEL(notice), GTK_JUSTIFY_CENTER);
  // A frameless window had its title bar in the page: without this it could not be closed.
  GtkWidget* close = gtk_button_new_with_label("Close");
  gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), entry.window);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  gtk_box_pack_start(GTK_BOX(column), notice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(entry.window), column);
  gtk_widget_show_all(column);
  gtk_widget_grab_focus(close);
}

void dress_view(WindowEntry& entry) {
  g_signal_connect(entry.view, "context-menu", G_CALLBACK(on_context_menu), &entry);
  if (!entry.spec.background) return;
  const Rgb& c = *entry.spec.background;
  const GdkRGBA colour{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0};
  // The view paints this until the page does; the window shows through until the view's first
  // frame.
  webkit_web_view_set_background_color(entry.view, &colour);
  gtk_widget_set_app_paintable(GTK_WIDGET(entry.window), TRUE);
  g_signal_connect(entry.window, "draw", G_CALLBACK(on_draw_background), &entry);
}

std::optional<GdkRectangle> work_area(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  GdkMonitor* monitor = gdk_window != nullptr
                            ? gdk_display_get_monitor_at_window(display, gdk_window)
                            : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

LogicalSize fitted_size(const WindowSpec& spec, LogicalSize size, GtkWindow* window,
                        LogicalSize frame_room) {
  if (spec.max_inner) {
    size.width = std::min(size.width, spec.max_inner->width);
    size.height = std::min(size.height, spec.max_inner->height);
  }
  // A window larger than the screen hides its edges, and with them a frameless window's own
  // title bar, or a framed one's buttons at its bottom; the minimum size still wins over a screen
  // too small for it.
  if (auto area = work_area(window)) {
    size.width = std::min(size.width, area->width - frame_room.width);
    size.height = std::min(size.height, area->height - frame_room.height);
  }
  if (spec.min_inner) {
    size.width = std::max(size.width, spec.min_inner->width);
    size.height = std::max(size.height, spec.min_inner->height);
  }
  size.width = std::max(size.width, 1);
  size.height = std::max(size.height, 1);
  return size;
}

}  // namespace zarn::platform::shell::gtk
