#pragma once

// The list of game servers, carried by the installed game as a JSON resource in the game
// folder's dinput8.dll. Every load reads, decodes and validates it afresh; whatever is wrong
// with it, the one-entry fallback catalog takes its place and nothing is reported.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/game_folder.hpp"
#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"

namespace zarn::server_catalog {

inline constexpr std::uint32_t CATALOG_RESOURCE_ID = 106;
inline constexpr std::size_t MAX_CATALOG_BYTES = 65536;
inline constexpr std::uint16_t LOGIN_PORT = 8484;
inline constexpr std::size_t MAX_CATALOG_ENTRIES = 254;

enum class ServerEntryKind { Main, Secondary, Proxy };

}  // namespace zarn::server_catalog

template <>
struct zarn::json::EnumText<zarn::server_catalog::ServerEntryKind> {
  using K = server_catalog::ServerEntryKind;
  static constexpr std::string_view NAME = "ServerEntryKind";
  static constexpr std::array<std::pair<K, std::string_view>, 3> TEXTS = {
      {{K::Main, "main"}, {K::Secondary, "secondary"}, {K::Proxy, "proxy"}}};
};

namespace zarn::server_catalog {

using Ipv4Address = std::array<std::uint8_t, 4>;

struct ServerEntry {
  std::string label;
  std::string short_label;
  std::string description;
  std::uint32_t selection = 0;
  std::optional<Ipv4Address> host;  // none only in the fallback catalog
  bool probe = false;
  ServerEntryKind kind = ServerEntryKind::Main;
  bool operator==(const ServerEntry&) const = default;
};

struct ServerCatalog {
  std::uint32_t server_list_version = 2;
  std::uint16_t login_port = LOGIN_PORT;
  std::vector<ServerEntry> entries;
  bool operator==(const ServerCatalog&) const = default;
};

ServerCatalog fallback_server_catalog();

// The validated catalog of `game_folder`'s dinput8.dll, or the fallback catalog. Never fails.
ServerCatalog load_server_catalog(const GameFolder& game_folder);

// The resource's bytes decoded and validated; the error says which rule failed.
[[nodiscard]] Result<ServerCatalog> decode_server_catalog(std::string_view bytes);

// Whether `text` breaks the display-text rule for `max_bytes`: 1 to max_bytes UTF-8 bytes, no
// white space at either end, no control character (below U+0020, U+007F to U+009F).
bool catalog_field_invalid(std::string_view text, std::size_t max_bytes);

// Four decimal numbers 0 to 255 joined by dots, without leading zeros or anything else.
std::optional<Ipv4Address> parse_ipv4_literal(std::string_view text);
bool is_public_ipv4(const Ipv4Address& address);

const ServerEntry* find_catalog_entry(std::span<const ServerEntry> entries,
                                      std::uint32_t selection);

// The front end's view: no hosts, no login port.
struct PublicServerEntry {
  std::uint32_t id = 0;
  ServerEntryKind kind = ServerEntryKind::Main;
  std::string label;
  std::string short_label;
  std::string description;
  bool probe = false;

  static constexpr std::string_view RECORD = "PublicServerEntry";
  static constexpr auto fields() {
    using R = PublicServerEntry;
    return std::tuple{json::field("id", &R::id),         json::field("kind", &R::kind),
                      json::field("label", &R::label),   json::field("short", &R::short_label),
                      json::field("description", &R::description),
                      json::field("probe", &R::probe)};
  }
};

struct PublicServerCatalog {
  std::uint32_t server_list_version = 2;
  std::vector<PublicServerEntry> servers;

  static constexpr std::string_view RECORD = "PublicServerCatalog";
  static constexpr auto fields() {
    using R = PublicServerCatalog;
    return std::tuple{json::field("serverListVersion", &R::server_list_version),
                      json::field("servers", &R::servers)};
  }
};

PublicServerCatalog public_server_catalog(const ServerCatalog& catalog);
Json public_server_catalog_json(const ServerCatalog& catalog);

}  // namespace zarn::server_catalog
