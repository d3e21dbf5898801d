#include "tunnel/quic/quic_plan.hpp"

#include <algorithm>

namespace zarn::tunnel {
namespace {

std::unexpected<TunnelError> refuse(std::uint8_t code, std::string_view message) {
  return std::unexpected(new_tunnel_error(code, message));
}

bool unicast(const std::array<std::uint8_t, 4>& ip) {
  const bool any = ip == std::array<std::uint8_t, 4>{0, 0, 0, 0};
  const bool broadcast = ip == std::array<std::uint8_t, 4>{255, 255, 255, 255};
  const bool multicast = ip[0] >= 224 && ip[0] <= 239;
  return !any && !broadcast && !multicast;
}

// Narrower than the wire protocol allows (no ':' or '@'), and longer.
bool plan_gateway_id(const std::string& id, std::uint64_t max_len) {
  if (id.empty() || id.size() > max_len) return false;
  return std::ranges::all_of(id, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
           u == '.' || u == '_' || u == '-';
  });
}

bool distinct(const std::vector<SpkiPin>& pins) {
  for (std::size_t i = 1; i < pins.size(); ++i) {
    if (std::find(pins.begin(), pins.begin() + static_cast<std::ptrdiff_t>(i), pins[i]) !=
        pins.begin() + static_cast<std::ptrdiff_t>(i)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<void, TunnelError> validate_quic_plan(const QuicTunnelPlan& plan) {
  using namespace tunnel_code;
  if (plan.gateway_port != 443) return refuse(REFUSED_LOCALLY, "QUIC gateway must use UDP port 443");
  if (!unicast(plan.gateway_ip)) {
    return refuse(REFUSED_LOCALLY, "QUIC gateway must be a literal unicast IPv4 address");
  }
  if (!plan_gateway_id(plan.gateway_id, plan.max_gateway_id_len)) {
    return refuse(REFUSED_LOCALLY, "QUIC gateway ID was invalid");
  }
  if (plan.spki_pins.empty() || plan.spki_pins.size() > 3) {
    return refuse(REFUSED_LOCALLY, "QUIC gateway requires one to three SPKI pins");
  }
  if (!distinct(plan.spki_pins)) {
    return refuse(REFUSED_LOCALLY, "QUIC gateway SPKI pins contained a duplicate");
  }
  if (plan.ticket.size() > 2048) {
    return refuse(REFUSED_LOCALLY, "QUIC tunnel ticket exceeded the protocol limit");
  }
  if (plan.lease_nonce.size() != 32) {
    return refuse(AUTHENTICATION, "QUIC lease nonce was unavailable; verify again");
  }
  if (!plan.launcher_proof || plan.launcher_proof->size() != 32) {
    return refuse(AUTHENTICATION, "QUIC launcher proof was unavailable; verify again");
  }
  const bool limits = plan.max_tunnel_connections >= 1 &&
                      plan.max_tunnel_connections <= 4294967295ULL &&
                      plan.keep_alive_interval < plan.idle_timeout;
  if (!limits) return refuse(REFUSED_LOCALLY, "QUIC transport limits were invalid");
  return {};
}

}  // namespace zarn::tunnel
