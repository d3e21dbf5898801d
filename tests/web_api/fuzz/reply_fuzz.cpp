// Feeds arbitrary bytes to the readers of the web service's replies: an error body, the game
// access grant of an account reply, and the SSH tunnel plans beside it, each plan also as a
// whole reply and as every member of one. A grant that validates keeps the rules callers use.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.hpp"
#include "play_verification/game_access.hpp"
#include "ssh_tunnel/ssh_field_checks.hpp"
#include "web_api/api_error_response.hpp"
#include "web_api/tunnel_plan.hpp"

namespace {

using namespace zarn;

void require(bool condition) {
  if (!condition) std::abort();
}

void read_grant(std::string_view text) {
  auto grant = play::deserialize_game_access_wire(text);
  if (!grant) return;
  require(json::dump(play::serialize_game_access_summary(*grant)).has_value());
  auto assignment = play::validate_game_access(*grant);
  if (!assignment) return;
  require(assignment->port == 8484);
  require(ssh_tunnel::parse_public_ipv4_field(assignment->host.reveal(), "host").has_value());
}

void read_plans(const Json& value) {
  (void)web_api::read_tunnel_plan_wire(value);
  if (!value.is_object() && !value.is_array()) return;
  for (const auto& member : value) (void)web_api::read_tunnel_plan_wire(member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)web_api::parse_api_error_response(text);
  read_grant(text);
  if (auto value = json::parse_strict(text)) read_plans(*value);
  return 0;
}
