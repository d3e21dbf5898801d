#pragma once

// The player's server choice, kept where the game reads it: `ServerSelection` and
// `ServerListVersion` in the general section of the game folder's config.ini.

#include <cstdint>
#include <string_view>

#include "common/game_folder.hpp"
#include "common/result.hpp"

namespace zarn::server_catalog {

inline constexpr std::string_view SELECTION_NOT_IN_CATALOG =
    "Server selection is not present in the installed DLL catalog";

// The stored selection for a launch, below 256; 0 for every problem. Not checked against the
// catalog, so 5 and 6 come back as they are.
std::uint32_t read_server_selection(const GameFolder& game_folder);

// The stored selection when the stored list version is at least 2 and the installed catalog
// lists it, else 0. Never fails.
std::uint32_t current_server(const GameFolder& game_folder);

// Stores `server`, which the installed catalog must list, with the catalog's list version;
// a missing config.ini is created from the default text.
[[nodiscard]] Status set_server_selection(const GameFolder& game_folder, std::uint32_t server);

}  // namespace zarn::server_catalog
