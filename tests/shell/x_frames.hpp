#pragma once

#include <optional>
#include <string>

#include "x_screen.hpp"

// Top-level windows as the window manager framed them on an X display.
namespace zarn::gui {

struct FramedWindow {
  ScreenRect frame;  // the window manager's frame, title bar and borders included
  ScreenRect inner;  // the window inside it
};

// The mapped window titled `title` and its frame, in screen coordinates; nothing without one.
std::optional<FramedWindow> framed_window(const std::string& display, const std::string& title);

}  // namespace zarn::gui
