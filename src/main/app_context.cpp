#include "main/app_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "main/window_commands.hpp"

#ifndef ZARN_APP_IDENTIFIER
#define ZARN_APP_IDENTIFIER "org.zarn.launcher"
#endif
#ifndef ZARN_APP_AUTHORS
#define ZARN_APP_AUTHORS "Zarn"
#endif

namespace zarn {
namespace {

using platform::shell::ICON_SIDE;
using platform::shell::WindowIcon;

// A red disc with a light rim, drawn once at compile time: the icon of windows without one.
constexpr WindowIcon make_default_icon() {
  WindowIcon pixels{};
  constexpr int side = static_cast<int>(ICON_SIDE);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int dx = 2 * x + 1 - side;
      const int dy = 2 * y + 1 - side;
      const int d2 = dx * dx + dy * dy;
      const auto i = static_cast<std::size_t>((y * side + x) * 4);
      if (d2 <= 13 * 13) {
        const bool rim = d2 > 10 * 10;
        pixels[i] = rim ? 0xff : 0xe5;
        pixels[i + 1] = rim ? 0x6d : 0x39;
        pixels[i + 2] = rim ? 0x6a : 0x35;
        pixels[i + 3] = 0xff;
      }
    }
  }
  return pixels;
}

constexpr WindowIcon DEFAULT_ICON = make_default_icon();

const Capability DEFAULT_CAPABILITY = {
    "default",
    "",
    {"main"},
    {"core:window:allow-close", "core:window:allow-center", "core:window:allow-minimize",
     "core:event:allow-listen", "core:event:allow-emit", "core:window:allow-start-dragging",
     "core:webview:allow-set-webview-zoom"},
};

platform::shell::WindowSpec main_window() {
  platform::shell::WindowSpec w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Zarn Launcher";
  w.inner = MAIN_WINDOW_SIZE;
  w.min_inner = platform::shell::LogicalSize{960, 540};
  w.max_inner = MAIN_WINDOW_SIZE;
  w.resizable = false;
  w.maximizable = false;
  w.minimizable = true;
  w.closable = true;
  w.decorations = false;
  w.centered = true;
  w.visible = true;
  w.focused = true;
  w.background = window_commands::PAGE_BACKGROUND;
  return w;
}

}  // namespace

Result<std::string> resolve_permission(std::string_view permission) {
  constexpr std::string_view prefix = "core:";
  const auto malformed = [&] {
    return fail(fmt::format("malformed permission identifier `{}`", permission));
  };
  if (!permission.starts_with(prefix)) return malformed();
  const auto rest = permission.substr(prefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return malformed();
  const auto plugin = rest.substr(0, colon);
  const auto grant = rest.substr(colon + 1);
  constexpr std::string_view allow = "allow-";
  if (!grant.starts_with(allow) || grant.size() == allow.size()) return malformed();
  std::string command(grant.substr(allow.size()));
  std::ranges::replace(command, '-', '_');
  auto builtin = fmt::format("plugin:{}|{}", plugin, command);
  if (!platform::shell::is_builtin_command(builtin)) {
    return fail(fmt::format("permission `{}` names no built-in command of the shell", permission));
  }
  return builtin;
}

Result<AppContext> build_app_context(const assets::AssetStore& assets) {
  AppContext context;
  context.package = {"Zarn Launcher",     "0.1.0",         "Zarn Game Launcher", "zarn-launcher",
                     ZARN_APP_IDENTIFIER, ZARN_APP_AUTHORS};
  context.capability = DEFAULT_CAPABILITY;
  context.assets = &assets;
  context.default_icon = DEFAULT_ICON;

  std::vector<std::string> granted;
  for (const auto& permission : context.capability.permissions) {
    auto builtin = resolve_permission(permission);
    if (!builtin) return fail(builtin.error());
    granted.push_back(std::move(*builtin));
  }
  context.windows.push_back(main_window());
  for (auto& window : context.windows) {
    if (std::ranges::find(context.capability.windows, window.label) !=
        context.capability.windows.end()) {
      window.builtins = granted;
    }
  }
  return context;
}

}  // namespace zarn
