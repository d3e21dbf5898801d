// Feeds arbitrary bytes to the PE resource reader and to the catalog decoder. Beyond crashes,
// hangs and sanitizer reports it checks what callers rely on: a resource found is within its
// size limits, and an accepted catalog keeps every rule callers lean on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <unordered_set>

#include "platform/pe_image.hpp"
#include "server_catalog/server_catalog.hpp"

namespace {

using namespace zarn;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_catalog(const server_catalog::ServerCatalog& c) {
  require(c.login_port == 8484 && c.server_list_version >= 2);
  require(!c.entries.empty() && c.entries.size() <= 254);
  int mains = 0;
  std::unordered_set<std::uint32_t> seen;
  for (const auto& e : c.entries) {
    require(e.selection < 256 && e.selection != 5 && e.selection != 6);
    require(seen.insert(e.selection).second);
    require(e.host && server_catalog::is_public_ipv4(*e.host));
    mains += e.kind == server_catalog::ServerEntryKind::Main;
  }
  require(mains == 1);
  require(json::dump(server_catalog::public_server_catalog_json(c)).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  platform::pe::MemorySource image(bytes);
  auto resource = platform::pe::find_resource(image, platform::RESOURCE_TYPE_RCDATA, 106, {1, 65536});
  if (resource) {
    require(!resource->empty() && resource->size() <= 65536 && resource->size() <= size);
    if (auto c = server_catalog::decode_server_catalog(*resource)) check_catalog(*c);
  }
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto c = server_catalog::decode_server_catalog(text)) check_catalog(*c);
  return 0;
}
