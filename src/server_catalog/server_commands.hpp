#pragma once

// The server commands of the front end, each on the catalog and config.ini of `gamePath`.

#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "main/command_table.hpp"

namespace zarn::server_catalog {

inline constexpr std::string_view PROBE_ENDPOINT_UNAVAILABLE =
    "Server catalog probe endpoint is unavailable";

// The latency of catalog entry `server` (null when it may not be probed or did not answer
// well), measured on the blocking pool.
[[nodiscard]] Result<Json> ping_server(std::string_view game_folder, std::uint32_t server);

Result<Json> get_server_catalog_command(const command::CommandContext& ctx);
Result<Json> get_current_server_command(const command::CommandContext& ctx);
Result<Json> set_server_selection_command(const command::CommandContext& ctx);
Result<Json> ping_server_command(const command::CommandContext& ctx);

}  // namespace zarn::server_catalog
