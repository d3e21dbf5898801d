#include "x_frames.hpp"

#include <X11/Xlib.h>

#include <memory>

namespace zarn::gui {
namespace {

// Another client's window may go while it is asked about; its error then only ends the search
// below it.
int ignore_error(Display*, XErrorEvent*) { return 0; }

struct Found {
  Window frame = 0;
  Window inner = 0;
};

bool titled(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

// Searches below `window`, which lies inside the frame `frame`.
bool find(Display* display, Window window, Window frame, const std::string& title, Found& found) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  if (attributes.map_state == IsViewable && titled(display, window, title)) {
    found = {frame, window};
    return true;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
  bool hit = false;
  for (unsigned int i = 0; i < count && !hit; ++i)
    hit = find(display, children[i], frame, title, found);
  if (children != nullptr) XFree(children);
  return hit;
}

std::optional<ScreenRect> on_screen(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) == 0)
    return std::nullopt;
  const int border = attributes.border_width;
  return ScreenRect{x - border, y - border, attributes.width + 2 * border,
                    attributes.height + 2 * border};
}

}  // namespace

std::optional<FramedWindow> framed_window(const std::string& display_name,
                                          const std::string& title) {
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()),
                                                            XCloseDisplay);
  if (!display) return std::nullopt;
  const auto before = XSetErrorHandler(ignore_error);
  std::optional<FramedWindow> result;
  Window root = 0;
  Window parent = 0;
  Window* frames = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &frames,
                 &count) != 0) {
    Found found;
    for (unsigned int i = 0; i < count; ++i) {
      if (!find(display.get(), frames[i], frames[i], title, found)) continue;
      const auto frame = on_screen(display.get(), found.frame);
      const auto inner = on_screen(display.get(), found.inner);
      if (frame && inner) result = FramedWindow{*frame, *inner};
      break;
    }
    if (frames != nullptr) XFree(frames);
  }
  XSync(display.get(), False);
  XSetErrorHandler(before);
  return result;
}

}  // namespace zarn::gui
