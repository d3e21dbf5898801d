#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An X display as a user meets it: what it shows (pixels, the pop-up windows on top) and, where
// the XTEST extension is built in, the pointer.
namespace zarn::gui {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class ScreenReader {
 public:
  explicit ScreenReader(const std::string& display);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // The colour at a point of the screen as 0xRRGGBB.
  std::uint32_t pixel(int x, int y);
  // The colours of an area of the screen, row by row, each as 0xRRGGBB.
  std::vector<std::uint32_t> pixels(const ScreenRect& area);
  // Mapped windows on screen that no window manager placed: menus, tooltips and other pop-ups.
  // Windows that closed while they were being listed are left out.
  std::vector<ScreenRect> popups();
  // How many requests of the listings so far met a window that had closed.
  int vanished_windows() const { return vanished_windows_; }
  // Moves the pointer to a point of the screen and presses and releases the secondary button
  // there, as the X server's own input; false without XTEST.
  bool secondary_click(int x, int y) { return click(x, y, 3); }
  bool primary_click(int x, int y) { return click(x, y, 1); }
  // Presses and releases the Return key, as the X server's own input; false without XTEST.
  bool press_return();

 private:
  bool click(int x, int y, unsigned int button);

  void* display_ = nullptr;  // Display*, kept out of this header with Xlib's macros
  int vanished_windows_ = 0;
};

}  // namespace zarn::gui
