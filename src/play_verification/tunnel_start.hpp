#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/cancellation.hpp"
#include "common/result.hpp"
#include "common/secret_bytes.hpp"
#include "play_verification/launch_authorization.hpp"
#include "play_verification/verification_provider.hpp"
#include "play_verification/verification_session.hpp"
#include "ssh_tunnel/ssh_fallback.hpp"
#include "tunnel/manager/transport_registry.hpp"
#include "tunnel/quic/quic_transport.hpp"
#include "verification/gateway_lease.hpp"

// From a verified session's gateway lease to a registered transport and the live selection
// bound to it.
namespace zarn::play {

inline constexpr std::uint64_t MAX_QUIC_LEASE_LIFETIME_SECONDS = 120;
inline constexpr std::size_t MAX_LEASE_ID_BYTES = 256;
inline constexpr std::string_view TUNNEL_ALREADY_ACTIVE =
    "A tunneled Glimmer session is already active";

// What a verified session grants the next tunnel start: the lease, the session for lease
// refreshes and a copy of its launcher proof seed. Wiped when dropped.
class VerifiedAuthorization : public LaunchAuthorization {
 public:
  VerifiedAuthorization(GatewayLease granted, std::uint64_t expiration,
                        std::shared_ptr<VerificationSession> verified_by,
                        SecretBytes<32> proof_seed)
      : lease(std::move(granted)),
        reported_expiration(expiration),
        session(std::move(verified_by)),
        launcher_proof_seed(proof_seed) {}

  GatewayLease lease;
  std::uint64_t reported_expiration = 0;  // the provider's expiry of the lease, Unix seconds
  std::shared_ptr<VerificationSession> session;
  SecretBytes<32> launcher_proof_seed;
};

// A started QUIC transport for a QUIC lease whose expiry lies within the next 120 seconds.
[[nodiscard]] Result<std::unique_ptr<tunnel::QuicTransport>> accept_gateway_lease(
    const GatewayLease& lease, const VerifiedAuthorization& authorization);

// Asks the provider for a fresh lease of `transport` and puts it in the authorization in place
// of the old one. The wait for the provider ends at once when `cancel` is cancelled.
[[nodiscard]] Status refresh_gateway_lease(VerifiedAuthorization& authorization,
                                           RefreshReason reason, GatewayTransport transport,
                                           const CancellationToken& cancel);

// The SSH fallback after the QUIC failure `quic_failure`: a refreshed SSH lease, its plan
// checked and stored as the SSH grant, and the SSH transport started and registered.
[[nodiscard]] Result<tunnel::TransportBinding> build_ssh_plan(
    std::string_view quic_failure, VerifiedAuthorization& authorization,
    std::uint32_t server_selection, const ssh_tunnel::SshFallbackServices& services,
    const CancellationToken& cancel);

[[nodiscard]] std::expected<void, tunnel::TunnelError> start_ssh_transport_step(
    ssh_tunnel::SshTunnelHandle& handle);

// The SSH session of the stored game access, as a binding without a registered transport.
[[nodiscard]] Result<tunnel::TransportBinding> run_ssh_session_step(
    std::optional<std::string_view> token, std::uint32_t server_selection,
    const ssh_tunnel::SshFallbackServices& services);

struct TunnelStartRequest {
  std::filesystem::path executable;
  std::uint32_t server_selection = 0;
  std::optional<SecretText> token;
  ssh_tunnel::SshFallbackServices ssh;
  CancellationToken cancel;  // the verification session's
};

// Starts the tunnel that the launch authorization (or the stored game access) allows and
// records the live selection bound to it. One start at a time; a start whose session is
// cancelled leaves neither a selection nor a transport behind.
[[nodiscard]] Result<tunnel::TunnelStatusView> start_verified_tunnel(
    const TunnelStartRequest& request);

}  // namespace zarn::play
