#include "access_grants/game_access.hpp"

#include <array>
#include <utility>

#include "access_grants/ssh_field_checks.hpp"

namespace zarn::play {
namespace {

constexpr std::array<std::pair<std::string_view, GameAccessWireField>, 9> WIRE_FIELDS = {{
    {"allowed", GameAccessWireField::Allowed},
    {"reason", GameAccessWireField::Reason},
    {"tier", GameAccessWireField::Tier},
    {"host", GameAccessWireField::Host},
    {"port", GameAccessWireField::Port},
    {"minLevel", GameAccessWireField::MinLevel},
    {"highestLevel", GameAccessWireField::HighestLevel},
    {"expiresAt", GameAccessWireField::ExpiresAt},
    {"assignmentId", GameAccessWireField::AssignmentId},
}};

bool assignment_id_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::optional<GameAccessWireField> game_access_wire_field(std::string_view key) {
  for (const auto& [name, field] : WIRE_FIELDS)
    if (name == key) return field;
  return std::nullopt;
}

Result<GameAccessWire> deserialize_game_access_wire_value(const Json& value) {
  return json::read_record<GameAccessWire>(value);
}

Result<GameAccessWire> deserialize_game_access_wire(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return fail(std::move(value).error());
  return deserialize_game_access_wire_value(*value);
}

Json serialize_game_access_summary(const GameAccessWire& grant) {
  // Inserted in ascending byte order of the keys, the order free maps are written in.
  Json out = Json::object();
  out["allowed"] = grant.allowed;
  if (grant.expires_at) out["expiresAt"] = *grant.expires_at;
  if (grant.highest_level) out["highestLevel"] = *grant.highest_level;
  if (grant.min_level) out["minLevel"] = *grant.min_level;
  if (grant.reason) out["reason"] = *grant.reason;
  if (grant.tier) out["tier"] = *grant.tier;
  return out;
}

void zeroize_tunnel_credentials(GameAccessAssignment& assignment) {
  assignment.host.clear();
  assignment.host = SecretText();
  if (assignment.assignment_id) assignment.assignment_id->clear();
  assignment.assignment_id.reset();
  assignment.expires_at = 0;
  assignment.port = 0;
}

GameAccessAssignment& GameAccessAssignment::operator=(GameAccessAssignment&& other) noexcept {
  if (this == &other) return *this;
  zeroize_tunnel_credentials(*this);
  host = std::move(other.host);
  assignment_id = std::exchange(other.assignment_id, std::nullopt);
  expires_at = std::exchange(other.expires_at, 0);
  port = std::exchange(other.port, 0);
  return *this;
}

GameAccessAssignment::~GameAccessAssignment() { zeroize_tunnel_credentials(*this); }

Status is_valid_assignment_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_ASSIGNMENT_ID_BYTES)
    return fail(std::string(INVALID_ASSIGNMENT));
  for (char ch : id)
    if (!assignment_id_byte(static_cast<unsigned char>(ch)))
      return fail(std::string(INVALID_ASSIGNMENT));
  return {};
}

Result<GameAccessAssignment> validate_game_access(const GameAccessWire& grant) {
  std::optional<SecretText> received;
  if (grant.host) received.emplace(*grant.host);
  auto host = ZARN_TRY(ssh_tunnel::require_grant_text(std::move(received), GAME_ACCESS_HOST_FIELD));
  ZARN_TRY_VOID(ssh_tunnel::parse_public_ipv4_field(host.reveal(), GAME_ACCESS_HOST_FIELD));
  if (!grant.port || *grant.port == 0) return fail(std::string(MISSING_PORT));
  if (*grant.port != GAME_LOGIN_PORT) return fail(std::string(UNEXPECTED_PORT));
  if (!grant.expires_at) return fail(std::string(MISSING_EXPIRY));
  ZARN_TRY_VOID(ssh_tunnel::check_ssh_credentials_lifetime(*grant.expires_at));
  if (grant.assignment_id) ZARN_TRY_VOID(is_valid_assignment_id(*grant.assignment_id));
  GameAccessAssignment assignment;
  assignment.host = std::move(host);
  if (grant.assignment_id) assignment.assignment_id.emplace(*grant.assignment_id);
  assignment.expires_at = *grant.expires_at;
  assignment.port = GAME_LOGIN_PORT;
  return assignment;
}

GameAccessGrant init_game_access_grant(GameAccessAssignment assignment) {
  GameAccessGrant grant;
  grant.tried_hosts.emplace(assignment.host.reveal());
  grant.assignment = std::move(assignment);
  return grant;
}

}  // namespace zarn::play
