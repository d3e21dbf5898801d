#pragma once

#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "command/command.hpp"
#include "platform/shell.hpp"

namespace zarn::window_commands {

inline constexpr std::string_view SETTINGS_LABEL = "settings";
inline constexpr std::string_view MAIN_LABEL = "main";
// Both pages' background, shown from the moment a window opens until its page paints.
inline constexpr platform::shell::Rgb PAGE_BACKGROUND{0x0a, 0x0a, 0x12};

// The settings window as open_settings_window builds it. It may close itself and nothing else.
platform::shell::WindowSpec settings_window();

[[nodiscard]] Result<Json> open_settings_window(platform::shell::Windows& windows);
[[nodiscard]] Result<Json> close_window(platform::shell::Windows& windows,
                                        std::string_view caller_label);
[[nodiscard]] Result<Json> close_settings_window(platform::shell::Windows& windows);

// The command bodies, on the running shell's windows.
Result<Json> open_settings_window_body(const command::CommandContext& ctx);
Result<Json> close_window_body(const command::CommandContext& ctx);
Result<Json> close_settings_window_body(const command::CommandContext& ctx);

}  // namespace zarn::window_commands
