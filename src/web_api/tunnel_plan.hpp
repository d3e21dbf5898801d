#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "access_grants/game_access_slot.hpp"
#include "access_grants/ssh_credentials.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::web_api {

inline constexpr std::string_view PLAN_MALFORMED = "SSH tunnel response was malformed";
inline constexpr std::string_view PLAN_OMITTED_REQUIRED = "SSH tunnel response omitted required";
inline constexpr std::string_view PLAN_NOT_AUTHORIZED =
    "SSH tunnel response did not authorize a tunnel";
inline constexpr std::string_view PLAN_BAD_PORT = "SSH tunnel gatewayPort was invalid";

inline constexpr std::uint16_t DEFAULT_SSH_PORT = 22;

// One SSH tunnel plan of an account reply. Each member may also come under its alias; a member
// given twice, under either name, makes the plan malformed.
struct TunnelPlanWire {
  std::optional<bool> required;
  std::optional<SecretText> gateway_host;
  std::uint16_t gateway_port = DEFAULT_SSH_PORT;
  std::optional<SecretText> username;
  std::optional<SecretText> host_key;
  std::optional<SecretText> private_key;
  std::optional<SecretText> certificate;
  std::uint64_t expires_at = 0;  // Unix seconds; 0 when absent
};

// An object with the eight members (others ignored), or an array of their seven or eight values
// in order. Anything else is malformed: PLAN_MALFORMED.
[[nodiscard]] Result<TunnelPlanWire> read_tunnel_plan_wire(const Json& value);

// What a checked plan leaves for the slot: SSH credentials, or the refusal of a plan that did
// not authorize a tunnel.
using SshPlanOutcome = std::variant<ssh_tunnel::SshTunnelGrant, play::RefusedGameAccess>;

// Runs the plan's checks in their fixed order; the first failure is the error.
[[nodiscard]] Result<SshPlanOutcome> check_ssh_plan(TunnelPlanWire plan);

}  // namespace zarn::web_api
