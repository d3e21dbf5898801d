#pragma once

#include <cstdint>

namespace zarn::play {

// The lease check that failed, shown as the play state gatewayAssignmentInvalid.
enum class GatewayLeaseError : std::uint8_t {
  JsonInvalid = 0,
  IdentifierInvalid = 1,
  IpNotPublic = 2,
  TransportUnsupported = 3,
  TierInvalid = 4,
  PortsNotAllowlisted = 5,
  TimestampInvalid = 6,
  Expired = 7,
  LifetimeInvalid = 8,
  NonceInvalid = 9,
  RefreshNonceInvalid = 10,
  CertificatePinInvalid = 11,
  TicketInvalid = 12,
  SshAuthorizationInvalid = 13,
};

inline constexpr std::uint8_t GATEWAY_LEASE_ERROR_COUNT = 14;

}  // namespace zarn::play
