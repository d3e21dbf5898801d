#pragma once

// The server commands of the front end, each on the catalog and config.ini of `gamePath`.

#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "command/command.hpp"

namespace zarn::server_catalog {

inline constexpr std::string_view PROBE_ENDPOINT_UNAVAILABLE =
    "Server catalog probe endpoint is unavailable";

// The latency of catalog entry `server` (null when it may not be probed or did not answer
// well), measured on the blocking pool.
[[nodiscard]] Result<Json> ping_server(const GameFolder& game_folder, std::uint32_t server);

struct ServerArgs {
  GameFolder game_path;
  std::uint32_t server = 0;
  static constexpr auto fields() {
    return std::tuple{command::field("gamePath", &ServerArgs::game_path), command::field("server", &ServerArgs::server)};
  }
};

Result<Json> get_server_catalog_command(const command::CommandContext& ctx, const command::GamePathArgs& args);
Result<Json> get_current_server_command(const command::CommandContext& ctx, const command::GamePathArgs& args);
Result<Json> set_server_selection_command(const command::CommandContext& ctx, const ServerArgs& args);
Result<Json> ping_server_command(const command::CommandContext& ctx, const ServerArgs& args);

}  // namespace zarn::server_catalog
