#pragma once

#include <functional>
#include <string_view>

namespace zarn::platform {

// How core code reaches the shell's windows by label. The shell installs it; without a shell
// no window exists.
struct WindowControl {
  std::function<bool(std::string_view label)> exists;
  std::function<void(std::string_view label)> focus;  // a refused focus is ignored
};

void set_window_control(WindowControl control);
bool window_exists(std::string_view label);
void focus_window(std::string_view label);

}  // namespace zarn::platform
