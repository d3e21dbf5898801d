#include "x_screen.hpp"

#include <stdexcept>

// Last: Xlib defines macros (Status among them) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#if ZARN_HAVE_XTEST
#include <X11/extensions/XTest.h>
#endif

namespace zarn::gui {
namespace {

Display* as_display(void* display) { return static_cast<Display*>(display); }

// Other clients' windows close whenever they like, between any two of our requests; the errors
// that this gives on our own connection are counted and otherwise ignored while one of these
// lives. Xlib's handler would end the whole process on them. Anything else still reaches it.
class VanishingWindowsIgnored {
 public:
  VanishingWindowsIgnored(Display* display, int& vanished) : display_(display) {
    XSync(display_, False);  // errors of earlier requests are not ours to hide
    watched_ = display_;
    vanished_ = &vanished;
    previous_ = XSetErrorHandler(&VanishingWindowsIgnored::handle);
  }
  ~VanishingWindowsIgnored() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    watched_ = nullptr;
    vanished_ = nullptr;
  }
  VanishingWindowsIgnored(const VanishingWindowsIgnored&) = delete;
  VanishingWindowsIgnored& operator=(const VanishingWindowsIgnored&) = delete;

 private:
  static int handle(Display* display, XErrorEvent* error) {
    const bool vanished = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (display != watched_ || !vanished)
      return previous_ != nullptr ? previous_(display, error) : 0;
    ++*vanished_;
    return 0;
  }

  // Xlib keeps one error handler for the whole process.
  static inline Display* watched_ = nullptr;
  static inline int* vanished_ = nullptr;
  static inline XErrorHandler previous_ = nullptr;
  Display* display_;
};

}  // namespace

ScreenReader::ScreenReader(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open the display " + display);
}

ScreenReader::~ScreenReader() { XCloseDisplay(as_display(display_)); }

std::uint32_t ScreenReader::pixel(int x, int y) {
  Display* display = as_display(display_);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("cannot read the screen");
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<std::uint32_t>(value & 0xffffffu);
}

std::vector<std::uint32_t> ScreenReader::pixels(const ScreenRect& area) {
  Display* display = as_display(display_);
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                            static_cast<unsigned int>(area.width),
                            static_cast<unsigned int>(area.height), AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("cannot read the screen");
  std::vector<std::uint32_t> colours;
  colours.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x)
      colours.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffffu));
  XDestroyImage(image);
  return colours;
}

std::vector<ScreenRect> ScreenReader::popups() {
  Display* display = as_display(display_);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<ScreenRect> found;
  const VanishingWindowsIgnored ignored(display, vanished_windows_);
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
    return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
    const bool on_screen =
        attributes.x + attributes.width > 0 && attributes.y + attributes.height > 0;
    if (attributes.map_state == IsViewable && attributes.override_redirect && on_screen)
      found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool ScreenReader::press_return() {
#if ZARN_HAVE_XTEST
  Display* display = as_display(display_);
  const KeyCode key = XKeysymToKeycode(display, XK_Return);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XSync(display, False);
  return true;
#else
  return false;
#endif
}

bool ScreenReader::click(int x, int y, unsigned int button) {
#if ZARN_HAVE_XTEST
  Display* display = as_display(display_);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
  return true;
#else
  (void)x;
  (void)y;
  (void)button;
  return false;
#endif
}

}  // namespace zarn::gui
