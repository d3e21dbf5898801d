#include "play_verification/verified_preparation.hpp"

#include "common/url.hpp"
#include "play_verification/cancellable_wait.hpp"
#include "play_verification/launch_authorization.hpp"
#include "play_verification/play_preparation.hpp"
#include "play_verification/play_state.hpp"
#include "play_verification/tunnel_start.hpp"
#include "play_verification/verification_build_settings.hpp"
#include "play_verification/verification_slots.hpp"
#include "ssh_tunnel/openssh_install.hpp"

namespace zarn::play {
namespace {

constexpr platform::shell::LogicalSize WINDOW_SIZE{600, 720};
constexpr platform::shell::LogicalSize WINDOW_MIN_SIZE{440, 560};

// The application handle as VERIFICATION_WINDOW keeps it.
class ShellWindowHost : public VerificationWindowHost {
 public:
  explicit ShellWindowHost(platform::shell::Windows& windows) : windows_(windows) {}
  void close_window(std::string_view label) override {
    if (windows_.exists(label)) (void)windows_.close(label);
  }

 private:
  platform::shell::Windows& windows_;
};

// Stores `state` only while this preparation is still the current one. Only a cancellation
// overtakes a preparation, so an overtaken one leaves the state to it and answers as a
// cancelled session does.
Error failure_reply(std::uint64_t play_session, PlayState state) {
  if (auto message = fail_play_state_if_current(play_session, state)) return std::move(*message);
  return Error(std::string(play_state_text(state_for_failure_kind(FAILURE_KIND_CANCELLED)).message),
               ErrorKind::Cancelled);
}

Result<PlayGateView> session_failed(std::uint64_t play_session,
                                    const VerificationFailure& failure) {
  drop_pending_session();
  return fail(failure_reply(play_session, state_for_failure_kind(failure.kind)));
}

std::optional<PlayState> lease_refusal(const LeaseResult<GatewayLease>& lease,
                                       std::uint64_t reported_expiration) {
  if (!lease) return PlayState::gateway_assignment_invalid(lease.error());
  const auto expires_at = static_cast<std::uint64_t>(lease->expires_at.time_since_epoch().count());
  if (expires_at != reported_expiration) return PlayStateKind::GatewayExpirationMismatch;
  if (lease->transport == GatewayTransport::Ssh) return PlayStateKind::GatewayTransportInvalid;
  return std::nullopt;
}

// Closes the window and, when the lease passes, leaves it as the launch authorization.
Status accept_lease(VerificationSession& session, std::shared_ptr<VerificationSession> shared,
                    ClaimedLease claimed, std::uint64_t play_session) {
  close_verification_window();
  set_play_state_if_current(play_session, PlayStateKind::VerifyingAccount);
  revoke_launch_authorization();
  auto lease = parse_gateway_lease_now(claimed.text.reveal());
  if (auto refusal = lease_refusal(lease, claimed.expires_at)) {
    drop_pending_session();
    return fail(failure_reply(play_session, *refusal));
  }
  auto secrets = session.secrets()->read();
  if (!secrets) {
    drop_pending_session();
    return fail(failure_reply(play_session, state_for_failure_kind(FAILURE_KIND_SESSION_STATE)));
  }
  store_launch_authorization(std::make_unique<VerifiedAuthorization>(
      std::move(*lease), claimed.expires_at, std::move(shared), secrets->ed25519_seed));
  set_play_state_if_current(play_session, PlayStateKind::AssigningGateway);
  return {};
}

Result<PlayGateView> start_tunnel(const VerificationServices& services, const SecretText& token,
                                  std::filesystem::path executable, std::uint32_t server_selection,
                                  const CancellationToken& cancel, std::uint64_t play_session) {
  TunnelStartRequest request{std::move(executable), server_selection, token, services.ssh, cancel};
  auto started = race_cancellation<Result<tunnel::TunnelStatusView>>(
      cancel, [request = std::move(request)] { return start_verified_tunnel(request); });
  drop_pending_session();
  Result<tunnel::TunnelStatusView> outcome =
      started ? std::move(*started)
              : fail(ErrorKind::Cancelled, std::string(VERIFICATION_CANCELLED));
  if (!outcome) {
    revoke_launch_authorization();
    return fail(failure_reply(play_session, classify_play_error(outcome.error())));
  }
  if (!mark_ready_if_current(play_session)) {
    revoke_launch_authorization();
    return fail(ErrorKind::Cancelled, std::string(VERIFICATION_CANCELLED));
  }
  return get_play_verification_status();
}

}  // namespace

Result<VerificationServices> verification_services_of(const command::Services& services) {
  const command::VerificationService& settings = services.verification;
  VerificationServices out;
  out.provider = ZARN_TRY(open_https_provider(settings.provider_origin, services.http));
  if (services.windows) out.windows = &services.windows();
  out.hosts = {settings.site_host, settings.challenge_host};
  out.session = {settings.site_host, settings.expiry_allowance_seconds, settings.poll_interval};
  out.ssh = {ssh_tunnel::built_in_openssh_source(services.http), services.http,
             services.web.site_root};
  return out;
}

command::VerificationService built_in_verification_service(std::string_view site_root) {
  command::VerificationService service;
  service.provider_origin = std::string(build::VERIFICATION_PROVIDER_ORIGIN);
  service.challenge_host = std::string(build::VERIFICATION_CHALLENGE_HOST);
  if (auto site = parse_url(site_root); site && site->host) service.site_host = *site->host;
  return service;
}

Status open_verification_window(platform::shell::Windows& windows, const VerificationHosts& hosts,
                                std::string_view browser_url) {
  close_verification_window();
  auto url = parse_url(browser_url);
  if (!url) return fail("Verification URL was invalid");
  if (!is_allowed_verification_url(*url, hosts) || url->host != hosts.site_host)
    return fail("Verification URL was not allowed");
  platform::shell::WindowSpec spec;
  spec.label = std::string(VERIFICATION_WINDOW_LABEL);
  spec.title = std::string(VERIFICATION_WINDOW_TITLE);
  spec.inner = WINDOW_SIZE;
  spec.min_inner = WINDOW_MIN_SIZE;
  spec.outside_page = platform::shell::OutsidePage{
      std::string(browser_url), std::string(VERIFICATION_INIT_SCRIPT),
      [hosts](std::string_view target) { return allow_verification_navigation(target, hosts); }};
  if (!windows.create(spec)) return fail("Could not open the isolated verification page");
  (void)windows.focus(spec.label);
  (void)windows.center(spec.label);
  store_verification_window(std::make_shared<ShellWindowHost>(windows));
  return {};
}

Result<PlayGateView> run_verified_preparation(const VerificationServices* services,
                                              const SecretText& token,
                                              std::filesystem::path executable,
                                              std::uint32_t server_selection,
                                              std::uint64_t play_session) {
  const PlayState unavailable = PlayStateKind::ServiceTemporarilyUnavailable;
  if (!services || !services->provider || !services->windows)
    return fail(failure_reply(play_session, unavailable));
  auto created =
      VerificationSession::create(services->provider, installation_identity(), services->session);
  if (!created)
    return fail(failure_reply(play_session, state_for_failure_kind(FAILURE_KIND_SESSION_STATE)));
  std::shared_ptr<VerificationSession> session = std::move(*created);
  // Entered before the first wait, so a cancelling command reaches it from here on.
  store_pending_verification(session, session->cancellation());

  if (auto started = start_session(*session); !started)
    return session_failed(play_session, started.error());
  const std::string browser_url = session->status().browser_url;
  if (!open_verification_window(*services->windows, services->hosts, browser_url)) {
    cancel_session(*session);
    drop_pending_session();
    return fail(failure_reply(play_session, unavailable));
  }
  set_play_state_if_current(play_session, PlayStateKind::WaitingForCloudflare);

  auto claimed = wait_and_claim_lease(*session);
  if (!claimed) return session_failed(play_session, claimed.error());
  CancellationToken cancel = session->cancellation();
  ZARN_TRY_VOID(accept_lease(*session, session, std::move(*claimed), play_session));
  session.reset();
  return start_tunnel(*services, token, std::move(executable), server_selection, cancel,
                      play_session);
}

}  // namespace zarn::play
