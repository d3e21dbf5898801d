#include "server_catalog/server_commands.hpp"

#include <exception>
#include <future>

#include "common/runtime.hpp"
#include "server_catalog/hello_probe.hpp"
#include "server_catalog/server_catalog.hpp"
#include "server_catalog/server_selection.hpp"

namespace zarn::server_catalog {

Result<Json> ping_server(const GameFolder& game_folder, std::uint32_t server) {
  ServerCatalog catalog = load_server_catalog(game_folder);
  const ServerEntry* entry = find_catalog_entry(catalog.entries, server);
  if (entry == nullptr) return fail(std::string(SELECTION_NOT_IN_CATALOG));
  if (!entry->probe) return Json(nullptr);
  if (!entry->host) return fail(std::string(PROBE_ENDPOINT_UNAVAILABLE));

  platform::Ipv4Endpoint login{*entry->host, catalog.login_port};
  platform::Ipv4Endpoint game{*entry->host, GAME_PORT};
  auto promise = std::make_shared<std::promise<std::optional<std::uint64_t>>>();
  auto latency = promise->get_future();
  runtime::spawn_blocking([promise, login, game] {
    try {
      promise->set_value(probe_server_pair(login, game));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    auto result = latency.get();
    return result ? Json(*result) : Json(nullptr);
  } catch (const std::exception& e) {
    return fail(std::string("Ping task failed: ") + e.what());
  } catch (...) {
    return fail("Ping task failed: unknown error");
  }
}

Result<Json> get_server_catalog_command(const command::CommandContext&, const command::GamePathArgs& args) {
  return public_server_catalog_json(load_server_catalog(args.game_path));
}

Result<Json> get_current_server_command(const command::CommandContext&, const command::GamePathArgs& args) {
  return Json(current_server(args.game_path));
}

Result<Json> set_server_selection_command(const command::CommandContext&, const ServerArgs& args) {
  auto stored = set_server_selection(args.game_path, args.server);
  if (!stored) return fail(stored.error());
  return Json(nullptr);
}

Result<Json> ping_server_command(const command::CommandContext&, const ServerArgs& args) {
  return ping_server(args.game_path, args.server);
}

}  // namespace zarn::server_catalog
