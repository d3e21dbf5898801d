#include "common/json.hpp"
#include "ssh_tunnel/game_access_probe.hpp"

namespace zarn::ssh_tunnel {
namespace {

// An object with a gameAccess member, or an array of exactly that one value.
Result<play::GameAccessWire> read_refresh_reply(std::string_view body) {
  auto value = json::parse_strict(body);
  if (!value) return fail(std::string(INVALID_REFRESH_REPLY));
  const Json* wire = nullptr;
  if (value->is_object()) {
    auto it = value->find("gameAccess");
    if (it != value->end()) wire = &*it;
  } else if (value->is_array() && value->size() == 1) {
    wire = &(*value)[0];
  }
  if (wire == nullptr) return fail(std::string(INVALID_REFRESH_REPLY));
  auto parsed = play::deserialize_game_access_wire_value(*wire);
  if (!parsed) return fail(std::string(INVALID_REFRESH_REPLY));
  return parsed;
}

}  // namespace

Result<play::GameAccessAssignment> read_game_access_replacement(std::string_view body) {
  auto wire = ZARN_TRY(read_refresh_reply(body));
  if (!wire.allowed) return fail("Game gateway replacement was not authorized");
  auto assignment = ZARN_TRY(play::validate_game_access(wire));
  if (!assignment.assignment_id) return fail("Game gateway replacement omitted its assignment");
  return assignment;
}

}  // namespace zarn::ssh_tunnel
