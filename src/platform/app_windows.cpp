#include "platform/app_windows.hpp"

#include <mutex>

namespace zarn::platform {
namespace {

std::mutex g_mutex;
WindowControl& control() {
  static WindowControl* installed = new WindowControl();
  return *installed;
}

WindowControl current() {
  std::lock_guard lock(g_mutex);
  return control();
}

}  // namespace

void set_window_control(WindowControl replacement) {
  std::lock_guard lock(g_mutex);
  control() = std::move(replacement);
}

bool window_exists(std::string_view label) {
  auto c = current();
  return c.exists && c.exists(label);
}

void focus_window(std::string_view label) {
  auto c = current();
  if (c.focus) c.focus(label);
}

}  // namespace zarn::platform
