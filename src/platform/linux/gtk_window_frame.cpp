// A framed window is shown only once the window manager has said how large its frame will be,
// so that its first size and place already leave room for it: a window the player cannot resize
// has been seen to keep its first size over every later resize on a busy machine.
#include "platform/linux/gtk_shell_internal.hpp"

// After our own headers: Xlib defines `Status` and `None` as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace zarn::platform::shell::gtk {
namespace {

// What the frame's size is waited for at most; a window manager answers in milliseconds.
constexpr guint FRAME_WAIT_MS = 2000;
constexpr const char* FRAME_EXTENTS = "_NET_FRAME_EXTENTS";
constexpr const char* REQUEST_FRAME_EXTENTS = "_NET_REQUEST_FRAME_EXTENTS";

bool window_manager_tells_frames(GtkWindow* window) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (!GDK_IS_X11_SCREEN(screen)) return false;
  return gdk_x11_screen_supports_net_wm_hint(
             screen, gdk_atom_intern_static_string(REQUEST_FRAME_EXTENTS)) &&
         gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string(FRAME_EXTENTS));
}

// The room the frame takes around the window, once the window manager has set it.
std::optional<LogicalSize> frame_room(GdkWindow* gdk_window) {
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int read =
      XGetWindowProperty(xdisplay, GDK_WINDOW_XID(gdk_window),
                         gdk_x11_get_xatom_by_name_for_display(display, FRAME_EXTENTS), 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
  std::optional<LogicalSize> room;
  if (!failed && read == Success && type == XA_CARDINAL && format == 32 && count == 4) {
    // Format 32 comes as longs: left, right, top, bottom.
    const auto* sides = reinterpret_cast<const long*>(data);
    const auto side = [](long v) { return static_cast<int>(std::clamp(v, 0L, 4096L)); };
    room = LogicalSize{side(sides[0]) + side(sides[1]), side(sides[2]) + side(sides[3])};
  }
  if (data != nullptr) XFree(data);
  return room;
}

void ask_frame_room(GdkWindow* gdk_window) {
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  XEvent ask{};
  ask.xclient.type = ClientMessage;
  ask.xclient.window = GDK_WINDOW_XID(gdk_window);
  ask.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, REQUEST_FRAME_EXTENTS);
  ask.xclient.format = 32;
  XSendEvent(xdisplay, DefaultRootWindow(xdisplay), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &ask);
  XFlush(xdisplay);
}

void show_now(WindowEntry& entry) {
  entry.frame_wait = 0;
  gtk_widget_show(GTK_WIDGET(entry.window));
  if (entry.spec.focused) {
    gtk_window_present(entry.window);
    gtk_widget_grab_focus(GTK_WIDGET(entry.view));
  }
}

void show_framed(WindowEntry& entry, LogicalSize room) {
  entry.frame_room = room;
  // Before the first map a default size is what a window the player cannot resize takes.
  const LogicalSize size = fitted_size(entry.spec, entry.inner_asked, entry.window, room);
  if (!entry.spec.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(entry.view), size.width, size.height);
  gtk_window_set_default_size(entry.window, size.width, size.height);
  if (entry.spec.centered) {
    gtk_window_set_position(entry.window, GTK_WIN_POS_NONE);
    center_window(entry);
  }
  show_now(entry);
}

gboolean on_frame_property(GtkWidget* widget, GdkEventProperty* event, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  if (event->atom != gdk_atom_intern_static_string(FRAME_EXTENTS)) return FALSE;
  if (entry.frame_wait != 0) {
    if (auto room = frame_room(event->window)) {
      entry.frame_settling = true;
      show_framed(entry, *room);
    }
    return FALSE;
  }
  // What the window manager said before the window was shown may be an estimate; the frame it
  // puts up says its real size once, and a centred window is placed again by that.
  if (!entry.frame_settling || !gtk_widget_get_mapped(widget)) return FALSE;
  entry.frame_settling = false;
  const auto room = frame_room(event->window);
  if (!room || (room->width == entry.frame_room.width && room->height == entry.frame_room.height))
    return FALSE;
  entry.frame_room = *room;
  if (entry.spec.centered) center_window(entry);
  return FALSE;
}

}  // namespace

void show_window(WindowEntry& entry) {
  GtkWidget* window = GTK_WIDGET(entry.window);
  if (!entry.spec.decorations || !window_manager_tells_frames(entry.window)) {
    show_now(entry);
    return;
  }
  gtk_widget_add_events(window, GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(on_frame_property), &entry);
  gtk_widget_realize(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (auto room = frame_room(gdk_window)) {
    entry.frame_settling = true;
    show_framed(entry, *room);
    return;
  }
  static unsigned waits = 0;
  // Never 0, which is no wait.
  if (++waits == 0) ++waits;
  entry.frame_wait = waits;
  ask_frame_room(gdk_window);
  // A window manager that never answers leaves the window as it was made. The wait is known by
  // its number too, as a window made again under the same label waits on its own.
  struct Wait {
    std::string label;
    unsigned number;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, FRAME_WAIT_MS,
      [](gpointer data) -> gboolean {
        const auto& wait = *static_cast<Wait*>(data);
        WindowEntry* waiting = find_window(wait.label);
        if (waiting != nullptr && waiting->frame_wait == wait.number) show_now(*waiting);
        return G_SOURCE_REMOVE;
      },
      new Wait{entry.spec.label, entry.frame_wait},
      [](gpointer data) { delete static_cast<Wait*>(data); });
}

}  // namespace zarn::platform::shell::gtk
