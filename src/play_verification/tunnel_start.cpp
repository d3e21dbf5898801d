#include "play_verification/tunnel_start.hpp"

#include <fmt/format.h>

#include <limits>
#include <mutex>

#include "access_grants/game_access_slot.hpp"
#include "access_grants/ssh_field_checks.hpp"
#include "common/clock.hpp"
#include "common/saturating.hpp"
#include "platform/crypto/digest.hpp"
#include "play_verification/live_selection.hpp"
#include "verification/lease_decryption.hpp"
#include "verification/provider_replies.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::play {
namespace {

constexpr std::uint64_t MAX_GENERATION = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view BAD_LIFETIME = "Gateway lease was expired or had an invalid lifetime";
constexpr std::string_view REFRESH_REJECTED = "Gateway refresh authorization was rejected";

// The tunnel start lock: held for a whole start, across its waits.
std::mutex& tunnel_start_lock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::uint64_t lease_expiry(const GatewayLease& lease) {
  return static_cast<std::uint64_t>(lease.expires_at.time_since_epoch().count());
}

std::expected<SecretText, tunnel::TunnelError> required_credential(std::string_view value) {
  std::string copy(value);
  auto kept = tunnel::require_tunnel_ticket(std::move(copy));
  if (!kept) return std::unexpected(kept.error());
  return SecretText::take(*kept);
}

std::expected<tunnel::QuicTunnelPlan, tunnel::TunnelError> quic_plan_of(
    const GatewayLease& lease, const VerifiedAuthorization& authorization) {
  tunnel::QuicTunnelPlan plan;
  plan.gateway_id = lease.gateway_id;
  plan.spki_pins.assign(lease.spki_pins.begin(), lease.spki_pins.end());
  plan.ticket = ZARN_TRY(required_credential(lease.ticket.reveal()));
  plan.lease_nonce = ZARN_TRY(required_credential(lease.nonce.reveal()));
  const auto& seed = authorization.launcher_proof_seed;
  plan.launcher_proof = ZARN_TRY(required_credential(
      std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size())));
  plan.gateway_ip = lease.gateway_ip;
  plan.gateway_port = 443;
  return plan;
}

std::array<std::uint8_t, 32> sha256_of(std::string_view bytes) {
  digest::Hasher hasher(digest::Algorithm::Sha256);
  hasher.update(bytes);
  auto out = hasher.finish();
  std::array<std::uint8_t, 32> digest{};
  std::copy_n(out.begin(), std::min<std::size_t>(32, out.size()), digest.begin());
  return digest;
}

struct RefreshedLease {
  SecretText text;
  std::uint64_t expires_at = 0;
};

// Steps whose failures all end in the one refusal; the reason stays inside.
VerificationResult<RefreshedLease> ask_for_refresh(VerifiedAuthorization& authorization,
                                                   RefreshReason reason,
                                                   std::uint64_t next_generation,
                                                   const CancellationToken& cancel,
                                                   std::array<std::uint8_t, 32>& digest) {
  VerificationSession& session = *authorization.session;
  const GatewayLease& lease = authorization.lease;
  ZARN_TRY_VOID(check_provider_identifier(lease.lease_id, MAX_LEASE_ID_BYTES));
  const auto memory = session.refresh_memory();
  if (memory.last_generation) {
    if (*memory.last_generation == MAX_GENERATION)
      return verification_failure("Lease refresh generation was exhausted", 0);
    if (next_generation != *memory.last_generation + 1)
      return verification_failure("Lease refresh generation was not the next expected value", 0);
  }
  std::string nonce_text = encode_base64_url(lease.refresh_nonce.reveal());
  auto nonce = decode_base64_strict(nonce_text);
  if (!nonce || nonce->size() < 16 || nonce->size() > 32)
    return verification_failure("Lease refresh nonce was malformed", 0);
  digest = sha256_of(nonce->reveal());
  if (memory.last_nonce_digest && *memory.last_nonce_digest == digest)
    return verification_failure("Lease refresh nonce was already used", 0);
  if (cancel.cancelled() || session.cancellation().cancelled())
    return verification_failure(VERIFICATION_CANCELLED, FAILURE_KIND_CANCELLED);
  auto signature = sign_with_session_key(
      session, {reinterpret_cast<const std::uint8_t*>(nonce->reveal().data()), nonce->size()});
  if (!signature) return verification_failure(SECRETS_UNAVAILABLE, FAILURE_KIND_SESSION_STATE);
  LeaseRefreshRequest request{lease.lease_id, next_generation, std::move(nonce_text),
                              std::move(*signature), reason};
  auto reply = session.provider().refresh(request, cancel);
  if (cancel.cancelled())
    return verification_failure(VERIFICATION_CANCELLED, FAILURE_KIND_CANCELLED);
  if (!reply) return std::unexpected(provider_failure(reply.error()));
  const std::uint64_t now = ZARN_TRY(unix_now());
  const std::uint64_t expires_at = ZARN_TRY(check_lease_expiration(
      reply->encrypted_lease.size(), reply->expires_at, now, session.settings().expiry_allowance));
  auto secrets = session.secrets()->read();
  if (!secrets) return verification_failure(SECRETS_UNAVAILABLE, FAILURE_KIND_SESSION_STATE);
  SecretText text =
      ZARN_TRY(decrypt_gateway_lease(reply->encrypted_lease, secrets->x25519_secret.span()));
  return RefreshedLease{std::move(text), expires_at};
}

bool keeps_authorization(const GatewayLease& fresh, const GatewayLease& old,
                         std::uint64_t reported_expiration, GatewayTransport transport,
                         std::uint64_t next_generation) {
  return lease_expiry(fresh) == reported_expiration && fresh.account_id == old.account_id &&
         fresh.tier == old.tier && fresh.transport == transport &&
         fresh.refresh_generation == next_generation;
}

Status refuse_invalid_plan(ssh_tunnel::SshTunnelPlan& plan, ssh_tunnel::SshTunnelGrant& grant) {
  using namespace ssh_tunnel;
  ZARN_TRY(parse_public_ipv4_field(plan.gateway_ip.reveal(), "gatewayIp"));
  if (plan.ssh_port == 0) return fail("SSH tunnel sshPort was invalid");
  ZARN_TRY_VOID(validate_ssh_username(plan.username.reveal()));
  SecretText host_key = ZARN_TRY(validate_ssh_host_key(plan.host_key.reveal()));
  ZARN_TRY_VOID(validate_ssh_private_key(plan.private_key.reveal()));
  ZARN_TRY_VOID(validate_ssh_certificate(plan.certificate.reveal()));
  ZARN_TRY_VOID(check_ssh_credentials_lifetime(plan.expires_at));
  grant.host = std::exchange(plan.gateway_ip, SecretText());
  grant.port = plan.ssh_port;
  grant.username = std::exchange(plan.username, SecretText());
  grant.host_key = std::move(host_key);
  grant.private_key = std::exchange(plan.private_key, SecretText());
  grant.certificate = std::exchange(plan.certificate, SecretText());
  grant.expires_at = plan.expires_at;
  return {};
}

// The SSH transport of the stored SSH grant, registered once ready.
Result<tunnel::TransportBinding> start_ssh_from_grant(
    std::uint32_t server_selection, const ssh_tunnel::SshFallbackServices& services,
    const std::function<std::string(const tunnel::TunnelError&)>& failure_text) {
  tunnel::set_tunnel_connecting(tunnel::TransportKind::Ssh);
  auto handle = std::make_unique<ssh_tunnel::SshTunnelHandle>(server_selection, services);
  if (auto started = start_ssh_transport_step(*handle); !started) {
    handle.reset();
    return fail(failure_text(started.error()));
  }
  return tunnel::await_transport_ready(std::move(handle));
}

std::string dotted(const std::array<std::uint8_t, 4>& ip) {
  return fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
}

Result<tunnel::TransportBinding> start_quic_with_fallback(VerifiedAuthorization& authorization,
                                                          const TunnelStartRequest& request) {
  tunnel::set_tunnel_connecting(tunnel::TransportKind::Quic);
  auto first = accept_gateway_lease(authorization.lease, authorization);
  if (first) return tunnel::await_transport_ready(std::move(*first));
  std::string quic_failure = fmt::format("QUIC was unavailable ({})", first.error().text());
  auto refreshed = refresh_gateway_lease(authorization, RefreshReason::QuicRetry,
                                         GatewayTransport::Quic, request.cancel);
  if (refreshed && authorization.lease.transport == GatewayTransport::Quic) {
    auto second = accept_gateway_lease(authorization.lease, authorization);
    if (second) return tunnel::await_transport_ready(std::move(*second));
    quic_failure = fmt::format("QUIC remained unavailable after an authorized gateway refresh ({})",
                               second.error().text());
  }
  return build_ssh_plan(quic_failure, authorization, request.server_selection, request.ssh,
                        request.cancel);
}

Result<tunnel::TransportBinding> binding_without_authorization(const TunnelStartRequest& request) {
  const std::uint32_t selection = request.server_selection;
  std::optional<std::string_view> token;
  if (request.token) token = request.token->reveal();
  if (selection == 5 || selection == 6) return run_ssh_session_step(token, selection, request.ssh);
  if (selection >= SERVER_SELECTION_LIMIT) return fail(std::string(INVALID_SELECTION));
  if (holds_game_access_grant()) return run_ssh_session_step(token, selection, request.ssh);
  return start_ssh_from_grant(selection, request.ssh, [](const tunnel::TunnelError& error) {
    return fmt::format("QUIC authorization was unavailable; SSH fallback failed ({})",
                       tunnel::tunnel_error_message(error));
  });
}

Result<tunnel::TransportBinding> binding_with_authorization(VerifiedAuthorization& authorization,
                                                            const TunnelStartRequest& request) {
  const std::uint32_t selection = request.server_selection;
  if (selection == 5 || selection == 6) return tunnel::TransportBinding{};
  if (selection >= SERVER_SELECTION_LIMIT) return fail(std::string(INVALID_SELECTION));
  const GatewayLease& lease = authorization.lease;
  switch (lease.transport) {
    case GatewayTransport::Direct: {
      if (lease.tier == GatewayTier::Tier0)
        return fail("Direct gateway lease used an unauthorized tier");
      std::string key = fmt::format("{}|8484|{}", dotted(lease.gateway_ip), lease_expiry(lease));
      return tunnel::TransportBinding{std::nullopt, std::move(key), false};
    }
    case GatewayTransport::Ssh:
      return fail("Initial verification returned SSH without a QUIC fallback request");
    case GatewayTransport::Quic:
      break;
  }
  return start_quic_with_fallback(authorization, request);
}

// mark_tunnel_idle runs however the start ends.
struct IdleWhenDone {
  ~IdleWhenDone() { tunnel::mark_tunnel_idle(); }
};

}  // namespace

Result<std::unique_ptr<tunnel::QuicTransport>> accept_gateway_lease(
    const GatewayLease& lease, const VerifiedAuthorization& authorization) {
  const std::int64_t now = clock().unix_seconds();
  if (now < 0) return fail(std::string(CLOCK_BEFORE_UNIX_EPOCH));
  const std::uint64_t expires_at = lease_expiry(lease);
  const auto unsigned_now = static_cast<std::uint64_t>(now);
  if (expires_at <= unsigned_now ||
      expires_at > saturating_add(unsigned_now, MAX_QUIC_LEASE_LIFETIME_SECONDS))
    return fail(std::string(BAD_LIFETIME));
  auto plan = quic_plan_of(lease, authorization);
  if (!plan) return fail(tunnel::tunnel_error_message(plan.error()));
  if (auto valid = tunnel::validate_quic_plan(*plan); !valid)
    return fail(tunnel::tunnel_error_message(valid.error()));
  auto transport = std::make_unique<tunnel::QuicTransport>(std::move(*plan));
  auto started = tunnel::start_quic_transport(*transport);
  if (started) started = tunnel::quic_transport_status(*transport);
  if (!started) {
    tunnel::stop_quic_transport(*transport);
    transport.reset();
    return fail(tunnel::tunnel_error_message(started.error()));
  }
  return transport;
}

Status refresh_gateway_lease(VerifiedAuthorization& authorization, RefreshReason reason,
                             GatewayTransport transport, const CancellationToken& cancel) {
  const GatewayLease& old = authorization.lease;
  if (old.refresh_generation == MAX_GENERATION)
    return fail("Gateway refresh generation was exhausted");
  const std::uint64_t next_generation = old.refresh_generation + 1;
  std::array<std::uint8_t, 32> digest{};
  auto refreshed = ask_for_refresh(authorization, reason, next_generation, cancel, digest);
  if (!refreshed) return fail(std::string(REFRESH_REJECTED));
  authorization.session->remember_refresh(next_generation, digest);
  auto fresh = parse_gateway_lease_now(refreshed->text.reveal());
  if (!fresh) return fail("Refreshed gateway lease was invalid");
  if (!keeps_authorization(*fresh, old, refreshed->expires_at, transport, next_generation))
    return fail("Refreshed gateway lease changed immutable authorization");
  authorization.lease = std::move(*fresh);
  authorization.reported_expiration = refreshed->expires_at;
  return {};
}

Result<tunnel::TransportBinding> build_ssh_plan(std::string_view quic_failure,
                                                VerifiedAuthorization& authorization,
                                                std::uint32_t server_selection,
                                                const ssh_tunnel::SshFallbackServices& services,
                                                const CancellationToken& cancel) {
  if (auto refreshed = refresh_gateway_lease(authorization, RefreshReason::SshFallback,
                                             GatewayTransport::Ssh, cancel);
      !refreshed)
    return fail(fmt::format("{}; SSH fallback was not authorized ({})", quic_failure,
                            refreshed.error().text()));
  GatewayLease& lease = authorization.lease;
  if (lease.transport != GatewayTransport::Ssh || !lease.ssh_plan)
    return fail(fmt::format("{}; SSH fallback authorization was malformed", quic_failure));
  ssh_tunnel::SshTunnelPlan plan = std::move(*lease.ssh_plan);
  lease.ssh_plan.reset();
  clear_game_access_grant();
  ssh_tunnel::SshTunnelGrant grant;
  if (auto checked = refuse_invalid_plan(plan, grant); !checked)
    return fail(fmt::format("{}; SSH fallback authorization was invalid ({})", quic_failure,
                            checked.error().text()));
  store_game_access_slot(std::move(grant));
  return start_ssh_from_grant(server_selection, services, [&](const tunnel::TunnelError& error) {
    return fmt::format("{}; SSH fallback also failed ({})", quic_failure,
                       tunnel::tunnel_error_message(error));
  });
}

std::expected<void, tunnel::TunnelError> start_ssh_transport_step(
    ssh_tunnel::SshTunnelHandle& handle) {
  if (auto started = ssh_tunnel::start_ssh_transport(handle); !started) return started;
  return ssh_tunnel::ssh_transport_status(handle);
}

Result<tunnel::TransportBinding> run_ssh_session_step(
    std::optional<std::string_view> token, std::uint32_t server_selection,
    const ssh_tunnel::SshFallbackServices& services) {
  auto outcome = ZARN_TRY(ssh_tunnel::run_ssh_tunnel(token, server_selection, services));
  std::optional<GameEndpoint> endpoint;
  if (outcome.direct_assignment) {
    const auto& assignment = *outcome.direct_assignment;
    endpoint =
        GameEndpoint{std::string(assignment.host.reveal()), assignment.port, assignment.expires_at};
  }
  return tunnel::TransportBinding{std::nullopt, live_server_key(endpoint), outcome.authorized};
}

Result<tunnel::TunnelStatusView> start_verified_tunnel(const TunnelStartRequest& request) {
  take_live_selection();
  auto installation = ZARN_TRY(check_installation(request.executable));
  Result<tunnel::TransportBinding> binding = fail(std::string(TUNNEL_ALREADY_ACTIVE));
  {
    std::lock_guard start_lock(tunnel_start_lock());
    if (tunnel::transport_registered()) return fail(std::string(TUNNEL_ALREADY_ACTIVE));
    std::unique_ptr<LaunchAuthorization> taken = take_launch_authorization();
    auto* authorization = dynamic_cast<VerifiedAuthorization*>(taken.get());
    IdleWhenDone idle;
    binding = authorization ? binding_with_authorization(*authorization, request)
                            : binding_without_authorization(request);
  }
  if (!binding) return fail(std::move(binding).error());
  std::uint64_t sequence =
      record_live_selection(std::move(*binding), std::move(installation), request.server_selection);
  // A cancellation that came before the selection was stored would miss it: it goes here.
  if (request.cancel.cancelled()) {
    clear_live_selection_if(sequence);
    return fail(ErrorKind::Cancelled, std::string(VERIFICATION_CANCELLED));
  }
  return tunnel::get_tunnel_status();
}

}  // namespace zarn::play
