#include "server_catalog/server_catalog.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include <fmt/format.h>

#include "common/unicode_text.hpp"
#include "platform/pe_resources.hpp"

namespace zarn::server_catalog {
namespace {

// The document as written, before any rule beyond its shape is checked. Both records may also
// come as arrays of all their values in key order.
constexpr json::Rules RAW_RULES{.order = json::ErrorOrder::Fields,
                                .arrays = json::Arrays::AllValues,
                                .unknown = json::UnknownKeys::Refused};

struct RawServerEntry {
  std::uint32_t selection = 0;
  std::string code;
  std::string label;
  std::string short_label;
  std::string description;
  std::string host;
  ServerEntryKind kind = ServerEntryKind::Main;
  bool probe = false;

  static constexpr std::string_view RECORD = "RawServerEntry";
  static constexpr json::Rules RULES = RAW_RULES;
  static constexpr auto fields() {
    using R = RawServerEntry;
    return std::tuple{json::field("selection", &R::selection), json::field("code", &R::code),
                      json::field("label", &R::label), json::field("shortLabel", &R::short_label),
                      json::field("description", &R::description), json::field("host", &R::host),
                      json::field("kind", &R::kind),   json::field("probe", &R::probe)};
  }
};

struct RawServerCatalog {
  std::uint32_t schema_version = 0;
  std::uint32_t server_list_version = 0;
  std::uint16_t login_port = 0;
  std::vector<RawServerEntry> servers;

  static constexpr std::string_view RECORD = "RawServerCatalog";
  static constexpr json::Rules RULES = RAW_RULES;
  static constexpr auto fields() {
    using R = RawServerCatalog;
    return std::tuple{json::field("schemaVersion", &R::schema_version),
                      json::field("serverListVersion", &R::server_list_version),
                      json::field("loginPort", &R::login_port),
                      json::field("servers", &R::servers)};
  }
};

bool is_proxy_code(std::string_view code) {
  if ((code.size() != 3 && code.size() != 4) || code[0] != 'P') return false;
  return std::all_of(code.begin() + 1, code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::uint32_t as_u32_address(const Ipv4Address& a) {
  return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) |
         a[3];
}

std::string dotted(const Ipv4Address& a) { return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]); }

Status check_kind(const RawServerCatalog& c, const RawServerEntry& e) {
  switch (e.kind) {
    case ServerEntryKind::Main:
      if (e.selection == 0 && e.code == "MAIN" && !e.probe) return {};
      return fail("main entry must be selection 0, code MAIN, not probed");
    case ServerEntryKind::Secondary:
      if (c.schema_version == 2 && e.selection == 23 && e.code == "SECONDARY" && e.probe) return {};
      return fail("secondary entry must be selection 23, code SECONDARY, probed, schema 2");
    case ServerEntryKind::Proxy:
      if (e.selection != 0 && is_proxy_code(e.code) && e.probe) return {};
      return fail("proxy entry must have a P code, a selection other than 0 and be probed");
  }
  return fail("unknown kind");
}

Result<ServerCatalog> validate(const RawServerCatalog& c) {
  if (c.schema_version != 1 && c.schema_version != 2) return fail("unsupported schemaVersion");
  if (c.server_list_version < 2) return fail("serverListVersion must be at least 2");
  if (c.login_port != LOGIN_PORT) return fail("loginPort must be 8484");
  if (c.servers.empty() || c.servers.size() > MAX_CATALOG_ENTRIES) {
    return fail("catalog must hold 1 to 254 servers");
  }
  ServerCatalog catalog{c.server_list_version, LOGIN_PORT, {}};
  std::unordered_set<std::uint32_t> selections;
  std::unordered_set<std::string> codes;
  std::unordered_set<std::uint32_t> hosts;
  std::optional<std::uint32_t> previous;
  int mains = 0;
  int secondaries = 0;
  for (const RawServerEntry& e : c.servers) {
    auto at = [&](std::string_view why) {
      return fail(fmt::format("server {}: {}", e.selection, why));
    };
    if (e.selection >= 256 || e.selection == 5 || e.selection == 6) return at("reserved selection");
    if (previous && e.selection <= *previous) return at("selections must increase");
    if (!selections.insert(e.selection).second) return at("duplicate selection");
    if (!codes.insert(ascii_upper(e.code)).second) return at("duplicate code");
    if (catalog_field_invalid(e.label, 64)) return at("invalid label");
    if (catalog_field_invalid(e.short_label, 24)) return at("invalid shortLabel");
    if (catalog_field_invalid(e.description, 128)) return at("invalid description");
    auto address = parse_ipv4_literal(e.host);
    if (!address) return at("host is not an IPv4 address");
    if (dotted(*address) != e.host) return at("host is not in canonical form");
    if (!is_public_ipv4(*address)) return at("host is not a public address");
    if (!hosts.insert(as_u32_address(*address)).second) return at("duplicate host");
    auto kind = check_kind(c, e);
    if (!kind) return at(kind.error());
    if (e.kind == ServerEntryKind::Main) ++mains;
    if (e.kind == ServerEntryKind::Secondary) ++secondaries;
    catalog.entries.push_back(
        {e.label, e.short_label, e.description, e.selection, *address, e.probe, e.kind});
    previous = e.selection;
  }
  if (mains != 1) return fail("catalog must hold exactly one main server");
  if (secondaries > 1) return fail("catalog may hold at most one secondary server");
  return catalog;
}

}  // namespace

ServerCatalog fallback_server_catalog() {
  return {2,
          LOGIN_PORT,
          {{"Main Server", "Main Server", "DDoS protected - Recommended", 0, std::nullopt, false,
            ServerEntryKind::Main}}};
}

Result<ServerCatalog> decode_server_catalog(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > MAX_CATALOG_BYTES) return fail("resource size is out of range");
  auto document = ZARN_TRY(json::parse_strict(bytes));
  auto raw = ZARN_TRY(json::read_record<RawServerCatalog>(document));
  return validate(raw);
}

ServerCatalog load_server_catalog(const GameFolder& game_folder) {
  std::filesystem::path dll = game_folder / "dinput8.dll";
  auto bytes = platform::read_dll_resource(dll, platform::RESOURCE_TYPE_RCDATA, CATALOG_RESOURCE_ID,
                                           {1, MAX_CATALOG_BYTES});
  if (!bytes) return fallback_server_catalog();
  auto catalog = decode_server_catalog(*bytes);
  if (!catalog) return fallback_server_catalog();
  return std::move(*catalog);
}

bool catalog_field_invalid(std::string_view text, std::size_t max_bytes) {
  if (text.empty() || text.size() > max_bytes) return true;
  if (text::trim_white_space(text).size() != text.size()) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::optional<Ipv4Address> parse_ipv4_literal(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  Ipv4Address address{};
  std::size_t part = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = text.find('.', pos);
    std::string_view digits = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (digits.empty() || digits.size() > 3 || part >= 4) return std::nullopt;
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    address[part++] = static_cast<std::uint8_t>(value);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (part != 4) return std::nullopt;
  return address;
}

bool is_public_ipv4(const Ipv4Address& a) {
  struct Range {
    std::uint32_t first;
    std::uint32_t last;
  };
  auto ip = [](unsigned a0, unsigned a1, unsigned a2, unsigned a3) {
    return static_cast<std::uint32_t>((a0 << 24) | (a1 << 16) | (a2 << 8) | a3);
  };
  const Range reserved[] = {
      {ip(0, 0, 0, 0), ip(0, 255, 255, 255)},        {ip(10, 0, 0, 0), ip(10, 255, 255, 255)},
      {ip(100, 64, 0, 0), ip(100, 127, 255, 255)},   {ip(127, 0, 0, 0), ip(127, 255, 255, 255)},
      {ip(169, 254, 0, 0), ip(169, 254, 255, 255)},  {ip(172, 16, 0, 0), ip(172, 31, 255, 255)},
      {ip(192, 0, 0, 0), ip(192, 0, 0, 255)},        {ip(192, 0, 2, 0), ip(192, 0, 2, 255)},
      {ip(192, 88, 99, 0), ip(192, 88, 99, 255)},    {ip(192, 168, 0, 0), ip(192, 168, 255, 255)},
      {ip(198, 18, 0, 0), ip(198, 19, 255, 255)},    {ip(198, 51, 100, 0), ip(198, 51, 100, 255)},
      {ip(203, 0, 113, 0), ip(203, 0, 113, 255)},    {ip(224, 0, 0, 0), ip(255, 255, 255, 255)},
  };
  std::uint32_t value = as_u32_address(a);
  for (const Range& r : reserved) {
    if (value >= r.first && value <= r.last) return false;
  }
  return true;
}

const ServerEntry* find_catalog_entry(std::span<const ServerEntry> entries,
                                      std::uint32_t selection) {
  for (const ServerEntry& e : entries) {
    if (e.selection == selection) return &e;
  }
  return nullptr;
}

PublicServerCatalog public_server_catalog(const ServerCatalog& catalog) {
  PublicServerCatalog out{catalog.server_list_version, {}};
  for (const ServerEntry& e : catalog.entries)
    out.servers.push_back({e.selection, e.kind, e.label, e.short_label, e.description, e.probe});
  return out;
}

Json public_server_catalog_json(const ServerCatalog& catalog) {
  return json::write_record(public_server_catalog(catalog));
}

}  // namespace zarn::server_catalog
