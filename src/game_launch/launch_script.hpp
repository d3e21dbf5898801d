#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/game_folder.hpp"

namespace zarn::game_launch {

// `text` as a single-quoted PowerShell string. PowerShell ends such a string at the ASCII
// apostrophe and at the typographic quotes U+2018 to U+201B alike, so each of the five is
// doubled, which PowerShell reads back as the one character.
std::string powershell_quoted(std::string_view text);

// The script that prepares networking, the compatibility flag and crash dumps, starts the game
// elevated and hands its process id (or the failure) back through the launch markers.
std::string build_launch_script(std::string_view executable, const GameFolder& game_folder,
                                std::uint32_t launcher_pid, std::string_view website_host);

}  // namespace zarn::game_launch
