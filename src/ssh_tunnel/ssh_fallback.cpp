#include "ssh_tunnel/ssh_fallback.hpp"

#include <limits>
#include <variant>

#include "access_grants/game_access_slot.hpp"
#include "access_grants/ssh_field_checks.hpp"
#include "ssh_tunnel/game_access_probe.hpp"
#include "ssh_tunnel/ssh_process.hpp"
#include "tunnel/protocol/messages.hpp"

namespace zarn::ssh_tunnel {
namespace {

constexpr std::uint64_t LAUNCH_MARGIN_SECONDS = 30;
constexpr std::uint64_t MAX_REPLACEMENTS = 3;
constexpr std::string_view LOST_TUNNEL = "SSH tunnel was lost; restart Glimmer and log in again";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

Status check_assignment(const play::GameAccessAssignment& assignment) {
  ZARN_TRY(parse_public_ipv4_field(assignment.host.reveal(), play::GAME_ACCESS_HOST_FIELD));
  if (assignment.port != play::GAME_LOGIN_PORT) return fail(std::string(play::UNEXPECTED_PORT));
  return check_ssh_credentials_lifetime(assignment.expires_at);
}

Status accept_reachable(const play::GameAccessAssignment& assignment) {
  auto now = ZARN_TRY(ssh_unix_now());
  if (assignment.expires_at < saturating_add(now, LAUNCH_MARGIN_SECONDS))
    return fail("Game gateway assignment expires too soon to launch");
  return {};
}

// Probes the current assignment and replaces it until one answers; the grant keeps the
// assignment, the hosts tried and the count of requests made, whatever the end.
Status resolve_reachable(play::GameAccessGrant& grant, std::string_view token,
                         const GameAccessRefreshContext& context) {
  for (;;) {
    ZARN_TRY_VOID(check_assignment(grant.assignment));
    auto outcome = probe_game_access_server(grant.assignment);
    if (outcome == ProbeOutcome::Reachable) return accept_reachable(grant.assignment);
    if (grant.replacement_count >= MAX_REPLACEMENTS)
      return fail("No online Zarn login server is available right now");
    if (!grant.assignment.assignment_id) return fail("Game gateway assignment cannot be refreshed");
    ++grant.replacement_count;
    std::string id(grant.assignment.assignment_id->reveal());
    auto replacement = request_game_access_replacement(token, id, context, outcome);
    wipe_string(id);
    if (!replacement) return fail(std::move(replacement).error());
    if (!grant.tried_hosts.emplace(replacement->host.reveal()).second)
      return fail("Game gateway service repeated an unavailable assignment");
    grant.assignment = std::move(*replacement);
  }
}

Result<SshSessionOutcome> run_direct_mode(play::GameAccessGrant grant, std::uint64_t generation,
                                          std::string_view token,
                                          const SshFallbackServices& services) {
  auto context = build_game_access_refresh_context(services.web_http, services.site_root);
  Status resolved = context ? resolve_reachable(grant, token, *context) : fail(context.error());
  if (!resolved) {
    // A sign-in or sign-out while the session ran stored something newer; it is kept.
    restore_game_access_slot(std::move(grant), generation);
    return fail(std::move(resolved).error());
  }
  return SshSessionOutcome{std::nullopt, std::move(grant.assignment), false};
}

Status refuse_when_session_active() {
  auto slot = ssh_tunnel_process().lock();
  if (!*slot) return {};
  auto ended = ZARN_TRY(map_process_inspect_error((*slot)->child.try_wait()));
  if (!ended) return fail("A tunneled game session is already active");
  stop_ssh_process(std::move(**slot));
  slot->reset();
  return {};
}

tunnel::transport_state::Ready ready_state() {
  tunnel::transport_state::Ready ready{tunnel::TransportKind::Ssh, {}};
  for (std::size_t i = 0; i < tunnel::protocol::GAME_PORTS.size(); ++i)
    ready.endpoints[i] = {{127, 0, 0, 1}, tunnel::protocol::GAME_PORTS[i]};
  return ready;
}

}  // namespace

Result<SshSessionOutcome> run_ssh_tunnel(std::optional<std::string_view> token,
                                         std::uint32_t server_selection,
                                         const SshFallbackServices& services) {
  if (server_selection == 5 || server_selection == 6) return SshSessionOutcome{};
  if (server_selection >= 256) return fail("Invalid live server selection");
  ZARN_TRY_VOID(refuse_when_session_active());
  auto taken = play::take_counted_game_access_slot();
  if (auto* refused = std::get_if<play::RefusedGameAccess>(&taken.value))
    return fail(std::move(refused->message));
  if (auto* grant = std::get_if<play::GameAccessGrant>(&taken.value))
    return run_direct_mode(std::move(*grant), taken.generation, token.value_or(""), services);
  if (auto* ssh = std::get_if<SshTunnelGrant>(&taken.value)) {
    // The credentials are used once: `taken` wipes them when this function returns.
    auto session = ZARN_TRY(run_ssh_session(*ssh, services.openssh));
    return SshSessionOutcome{session, std::nullopt, true};
  }
  return fail("Secure connection authorization is missing; sign in again before playing");
}

SshTunnelHandle::~SshTunnelHandle() {
  auto session = std::exchange(session_, std::nullopt);
  if (!session || !session->registered_session) return;
  auto slot = ssh_tunnel_process().lock();
  if (*slot && (*slot)->session_number == *session->registered_session) {
    stop_ssh_process(std::move(**slot));
    slot->reset();
  }
}

tunnel::TunnelTransportState SshTunnelHandle::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SshTunnelHandle::set_state(tunnel::TunnelTransportState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

tunnel::TunnelTransportState SshTunnelHandle::current_state() {
  if (!session_ || !session_->registered_session) return state();
  auto slot = ssh_tunnel_process().lock();
  bool ours = *slot && (*slot)->session_number == *session_->registered_session;
  auto tested = ours ? map_process_inspect_error((*slot)->child.try_wait())
                     : Result<std::optional<platform::ChildExit>>();
  if (ours && tested && !*tested) return state();
  if (ours && tested) {
    stop_ssh_process(std::move(**slot));
    slot->reset();
  }
  return tunnel::transport_state::Failed{tunnel::tunnel_code::CONNECTION_LOST,
                                         tunnel::TransportKind::Ssh, true,
                                         std::string(LOST_TUNNEL)};
}

std::expected<void, tunnel::TunnelError> start_ssh_transport(SshTunnelHandle& handle) {
  using namespace tunnel;
  if (handle.session_)
    return std::unexpected(
        new_tunnel_error(tunnel_code::REFUSED_LOCALLY, "SSH transport is already active"));
  handle.set_state(transport_state::Connecting{TransportKind::Ssh});
  auto outcome = run_ssh_tunnel(std::nullopt, handle.server_selection(), handle.services());
  if (!outcome) return std::unexpected(new_tunnel_error(tunnel_code::NETWORK, outcome.error()));
  if (outcome->authorized) {
    handle.session_ = std::move(*outcome);
    handle.set_state(ready_state());
    return {};
  }
  constexpr std::string_view REFUSED = "SSH fallback was not authorized for this session";
  handle.set_state(transport_state::Failed{tunnel_code::REFUSED_LOCALLY, TransportKind::Ssh, false,
                                           std::string(REFUSED)});
  return std::unexpected(new_tunnel_error(tunnel_code::REFUSED_LOCALLY, REFUSED));
}

std::expected<void, tunnel::TunnelError> ssh_transport_status(const SshTunnelHandle& handle) {
  using namespace tunnel;
  auto state = handle.state();
  if (auto* ready = std::get_if<transport_state::Ready>(&state);
      ready && ready->kind == TransportKind::Ssh)
    return {};
  if (auto* failed = std::get_if<transport_state::Failed>(&state))
    return std::unexpected(new_tunnel_error(failed->code, failed->message));
  return std::unexpected(new_tunnel_error(tunnel_code::NETWORK, "SSH fallback is not ready"));
}

}  // namespace zarn::ssh_tunnel
