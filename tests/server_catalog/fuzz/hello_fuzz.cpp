// Feeds arbitrary bytes to the readers of a game server's hello, as the latency probe and the
// probe of an assigned login server read it: a little-endian length, then that many bytes. The
// two readers judge every hello alike.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "server_catalog/hello_probe.hpp"
#include "ssh_tunnel/game_access_probe.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::span<const std::uint8_t> bytes(data, size);
  auto length = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  auto rest = bytes.subspan(2);
  // The probes read exactly the declared length; what follows is never read.
  auto hello = rest.subspan(0, std::min<std::size_t>(rest.size(), length));
  bool catalog = zarn::server_catalog::hello_is_valid(length, hello);
  bool assigned = hello.size() == length && zarn::ssh_tunnel::is_game_server_hello(length, hello);
  require(catalog == assigned);
  if (catalog) require(length >= 13 && length <= 64 && hello[0] == 83 && hello[1] == 0);
  (void)zarn::server_catalog::hello_is_valid(length, rest);
  (void)zarn::ssh_tunnel::is_game_server_hello(length, rest);
  return 0;
}
