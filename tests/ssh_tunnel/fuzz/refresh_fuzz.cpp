// Feeds arbitrary bytes to the reader of the game-access refresh reply, as the body of a 200
// answer. A replacement it accepts has an assignment, and no refusal is reported as one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh_tunnel/game_access_probe.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto replacement = zarn::ssh_tunnel::read_game_access_replacement(body);
  if (!replacement) return 0;
  require(replacement->assignment_id.has_value() && !replacement->assignment_id->reveal().empty());
  require(replacement->port == 8484);
  require(!replacement->host.reveal().empty());
  return 0;
}
