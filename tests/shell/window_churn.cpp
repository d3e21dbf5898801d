// Opens and closes small pop-up windows on a display, one after another as fast as the X server
// takes them, until it is ended: menus and tooltips that come and go under a reader of the screen.
//
// Usage: zarn-window-churn DISPLAY
#include <cstdio>
#include <deque>

// Last: Xlib defines macros (Status among them) that clash with other headers.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zarn-window-churn DISPLAY\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(argv[1]);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display %s\n", argv[1]);
    return 1;
  }
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  std::deque<Window> open;
  for (unsigned long made = 0;; ++made) {
    const int x = static_cast<int>(made % 20) * 40;
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), x, 10, 30, 20, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    open.push_back(window);
    if (open.size() > 16) {
      XDestroyWindow(display, open.front());
      open.pop_front();
    }
    XSync(display, False);
  }
}
