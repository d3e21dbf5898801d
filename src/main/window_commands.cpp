#include "main/window_commands.hpp"

#include <string>

namespace zarn::window_commands {

using platform::shell::Windows;

platform::shell::WindowSpec settings_window() {
  platform::shell::WindowSpec w;
  w.label = std::string(SETTINGS_LABEL);
  w.page = "settings.html";
  w.title = "Zarn Settings";
  w.inner = {900, 700};
  w.resizable = false;
  w.maximizable = false;
  w.minimizable = true;
  w.closable = true;
  w.decorations = true;
  w.centered = true;
  w.visible = true;
  w.focused = true;
  w.background = PAGE_BACKGROUND;
  w.builtins = {"plugin:window|close"};
  return w;
}

Result<Json> open_settings_window(Windows& windows) {
  if (windows.exists(SETTINGS_LABEL)) {
    (void)windows.focus(SETTINGS_LABEL);
    return Json(nullptr);
  }
  if (auto created = windows.create(settings_window()); !created) {
    // Two calls may race to build it; the one that lost focuses the window the other built.
    if (windows.exists(SETTINGS_LABEL)) {
      (void)windows.focus(SETTINGS_LABEL);
      return Json(nullptr);
    }
    return fail(created.error().with_context("Failed to create settings window: "));
  }
  return Json(nullptr);
}

Result<Json> close_window(Windows& windows, std::string_view caller_label) {
  // Each window holds exactly one webview, labelled like its window.
  if (auto closed = windows.close(caller_label); !closed) return fail(closed.error());
  return Json(nullptr);
}

Result<Json> close_settings_window(Windows& windows) {
  if (windows.exists(SETTINGS_LABEL)) {
    if (auto closed = windows.close(SETTINGS_LABEL); !closed)
      return fail(closed.error().with_context("Failed to close window: "));
  }
  if (windows.exists(MAIN_LABEL)) (void)windows.focus(MAIN_LABEL);
  return Json(nullptr);
}

Result<Json> open_settings_window_body(const command::CommandContext& ctx) {
  return open_settings_window(ctx.services.windows());
}

Result<Json> close_window_body(const command::CommandContext& ctx) {
  return close_window(ctx.services.windows(), ctx.webview_label);
}

Result<Json> close_settings_window_body(const command::CommandContext& ctx) {
  return close_settings_window(ctx.services.windows());
}

}  // namespace zarn::window_commands
