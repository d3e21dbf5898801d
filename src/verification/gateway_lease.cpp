#include "verification/gateway_lease.hpp"

#include <algorithm>
#include <utility>

#include "access_grants/ssh_field_checks.hpp"
#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "verification/gateway_lease_wire.hpp"

namespace zarn::play {
namespace {

LeaseCheck fails_with(bool ok, GatewayLeaseError error) {
  if (ok) return {};
  return std::unexpected(error);
}

LeaseResult<std::array<std::uint8_t, 4>> public_gateway_ip(const SecretText& text) {
  auto literal = ssh_tunnel::parse_ipv4_literal_field(text.reveal(), "gatewayIp");
  if (!literal) return std::unexpected(GatewayLeaseError::IpNotPublic);
  ZARN_TRY_VOID(is_public_ipv4(*literal));
  return *literal;
}

std::optional<GatewayTier> tier_of(std::uint32_t value) {
  switch (value) {
    case 0:
      return GatewayTier::Tier0;
    case 50:
      return GatewayTier::Tier50;
    case 100:
      return GatewayTier::Tier100;
    case 160:
      return GatewayTier::Tier160;
    default:
      return std::nullopt;
  }
}

struct Window {
  UtcSeconds expires_at;
};

LeaseResult<Window> checked_window(std::uint64_t issued_at, std::uint64_t expires_at,
                                   std::chrono::system_clock::time_point now) {
  const UtcSeconds issued = ZARN_TRY(unix_to_datetime(issued_at));
  const UtcSeconds expires = ZARN_TRY(unix_to_datetime(expires_at));
  ZARN_TRY_VOID(check_lease_window(issued, expires, now));
  return Window{expires};
}

LeaseSpkiPin pin_of(const SecretText& bytes) {
  LeaseSpkiPin pin{};
  std::ranges::copy(bytes.reveal(), pin.begin());
  return pin;
}

LeaseResult<GatewayLease> validate_lease(const GatewayLeaseWire& wire,
                                         std::chrono::system_clock::time_point now) {
  ZARN_TRY_VOID(is_valid_identifier(wire.lease_id.reveal()));
  ZARN_TRY_VOID(fails_with(wire.account_id != 0, GatewayLeaseError::IdentifierInvalid));
  ZARN_TRY_VOID(is_valid_short_identifier(wire.gateway_id.reveal()));
  const auto ip = ZARN_TRY(public_gateway_ip(wire.gateway_ip));
  const std::string_view transport = wire.transport.reveal();
  const bool quic = transport == "quic";
  ZARN_TRY_VOID(fails_with(quic || transport == "direct", GatewayLeaseError::TransportUnsupported));
  const auto tier = tier_of(wire.tier);
  const bool tier_allowed = quic ? wire.tier == 0 : tier && wire.tier != 0;
  ZARN_TRY_VOID(fails_with(tier_allowed, GatewayLeaseError::TierInvalid));
  ZARN_TRY_VOID(has_expected_game_ports(wire.allowed_ports));
  const Window window = ZARN_TRY(checked_window(wire.issued_at, wire.expires_at, now));
  std::vector<LeaseSpkiPin> pins;
  if (quic) {
    SecretText pin = ZARN_TRY(
        decode_base64_32(wire.cert_pin.reveal(), GatewayLeaseError::CertificatePinInvalid));
    pins.push_back(pin_of(pin));
  }
  SecretText nonce =
      ZARN_TRY(decode_base64_32(wire.nonce.reveal(), GatewayLeaseError::NonceInvalid));
  SecretText refresh_nonce = ZARN_TRY(
      decode_base64_32(wire.refresh_nonce.reveal(), GatewayLeaseError::RefreshNonceInvalid));
  const std::size_t ticket_size = wire.ticket.size();
  ZARN_TRY_VOID(fails_with(ticket_size >= 1 && ticket_size <= MAX_TICKET_BYTES,
                           GatewayLeaseError::TicketInvalid));
  GatewayLease lease;
  lease.lease_id = std::string(wire.lease_id.reveal());
  lease.account_id = std::to_string(wire.account_id);
  lease.gateway_id = std::string(wire.gateway_id.reveal());
  lease.gateway_ip = ip;
  lease.transport = quic ? GatewayTransport::Quic : GatewayTransport::Direct;
  lease.tier = *tier;
  lease.expires_at = window.expires_at;
  lease.spki_pins = std::move(pins);
  lease.nonce = std::move(nonce);
  lease.ticket = wire.ticket;
  lease.refresh_nonce = std::move(refresh_nonce);
  lease.refresh_generation = wire.refresh_generation;
  return lease;
}

ssh_tunnel::SshTunnelPlan take_ssh_plan(SshGatewayLeaseWire& wire) {
  ssh_tunnel::SshTunnelPlan plan;
  plan.gateway_ip = wire.gateway_ip;
  plan.ssh_port = wire.ssh_port;
  plan.username = std::move(wire.ssh_username);
  plan.host_key = std::move(wire.ssh_host_key);
  plan.private_key = std::move(wire.ssh_private_key);
  plan.certificate = std::move(wire.ssh_certificate);
  plan.expires_at = wire.expires_at;
  return plan;
}

LeaseResult<GatewayLease> validate_ssh_lease(SshGatewayLeaseWire& wire,
                                             std::chrono::system_clock::time_point now) {
  ZARN_TRY_VOID(
      fails_with(wire.transport.reveal() == "ssh", GatewayLeaseError::TransportUnsupported));
  ZARN_TRY_VOID(is_valid_identifier(wire.lease_id.reveal()));
  ZARN_TRY_VOID(fails_with(wire.account_id != 0, GatewayLeaseError::IdentifierInvalid));
  ZARN_TRY_VOID(is_valid_short_identifier(wire.gateway_id.reveal()));
  ZARN_TRY_VOID(has_expected_game_ports(wire.allowed_ports));
  const auto tier = tier_of(wire.tier);
  ZARN_TRY_VOID(fails_with(tier && wire.tier != 160, GatewayLeaseError::TierInvalid));
  const auto ip = ZARN_TRY(public_gateway_ip(wire.gateway_ip));
  const Window window = ZARN_TRY(checked_window(wire.issued_at, wire.expires_at, now));
  SecretText nonce =
      ZARN_TRY(decode_base64_16(wire.nonce.reveal(), GatewayLeaseError::NonceInvalid));
  SecretText refresh_nonce = ZARN_TRY(
      decode_base64_16(wire.refresh_nonce.reveal(), GatewayLeaseError::RefreshNonceInvalid));
  ZARN_TRY_VOID(fails_with(wire.ssh_port != 0, GatewayLeaseError::SshAuthorizationInvalid));
  GatewayLease lease;
  lease.lease_id = std::string(wire.lease_id.reveal());
  lease.account_id = std::to_string(wire.account_id);
  lease.gateway_id = std::string(wire.gateway_id.reveal());
  lease.gateway_ip = ip;
  lease.transport = GatewayTransport::Ssh;
  lease.tier = *tier;
  lease.expires_at = window.expires_at;
  lease.nonce = std::move(nonce);
  lease.refresh_nonce = std::move(refresh_nonce);
  lease.refresh_generation = wire.refresh_generation;
  lease.ssh_plan = take_ssh_plan(wire);
  return lease;
}

// The wire record of the probed transport, checked; the record is wiped when it goes.
LeaseResult<GatewayLease> read_and_validate(const Json& document,
                                            std::chrono::system_clock::time_point now) {
  auto probe = json::read_record<TransportProbe>(document);
  if (!probe) return std::unexpected(GatewayLeaseError::JsonInvalid);
  const bool ssh = probe->transport == "ssh";
  wipe_string(probe->transport);
  if (ssh) {
    auto wire = json::read_record<SshGatewayLeaseWire>(document);
    if (!wire) return std::unexpected(GatewayLeaseError::JsonInvalid);
    return validate_ssh_lease(*wire, now);
  }
  auto wire = json::read_record<GatewayLeaseWire>(document);
  if (!wire) return std::unexpected(GatewayLeaseError::JsonInvalid);
  return validate_lease(*wire, now);
}

}  // namespace

std::uint32_t gateway_tier_value(GatewayTier tier) {
  constexpr std::array<std::uint32_t, 4> VALUES{0, 50, 100, 160};
  return VALUES[static_cast<std::size_t>(tier)];
}

LeaseResult<GatewayLease> parse_gateway_lease(std::string_view text,
                                              std::chrono::system_clock::time_point now) {
  if (text.empty() || text.size() > MAX_LEASE_TEXT_BYTES)
    return std::unexpected(GatewayLeaseError::JsonInvalid);
  auto document = json::parse_strict(text);
  if (!document) return std::unexpected(GatewayLeaseError::JsonInvalid);
  auto lease = read_and_validate(*document, now);
  wipe_json_strings(*document);
  return lease;
}

LeaseResult<GatewayLease> parse_gateway_lease_now(std::string_view text) {
  return parse_gateway_lease(text, clock().wall_now());
}

}  // namespace zarn::play
