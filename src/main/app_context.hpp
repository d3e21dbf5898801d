#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"
#include "main/asset_store.hpp"
#include "platform/shell.hpp"

namespace zarn {

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string description;
  std::string package_name;
  std::string identifier;
  std::string authors;
};

// What a window may call of the shell's own built-in commands.
struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // e.g. "core:window:allow-close"
};

// The constant record the shell is started with; built once, before the event loop.
struct AppContext {
  PackageInfo package;
  std::vector<platform::shell::WindowSpec>
      windows;  // built-in commands resolved from the capability
  Capability capability;
  const assets::AssetStore* assets = nullptr;
  platform::shell::WindowIcon default_icon{};
};

inline constexpr platform::shell::LogicalSize MAIN_WINDOW_SIZE{1280, 720};

// Turns a permission identifier into the built-in command it allows:
// "core:window:allow-start-dragging" gives "plugin:window|start_dragging".
[[nodiscard]] Result<std::string> resolve_permission(std::string_view permission);

// `assets` is the front end compiled into the program; it lives as long as the program.
[[nodiscard]] Result<AppContext> build_app_context(const assets::AssetStore& assets);

}  // namespace zarn
