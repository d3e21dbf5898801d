#include "play_verification/verification_session.hpp"

#include <limits>
#include <span>

#include "common/process_state.hpp"
#include "common/saturating.hpp"
#include "common/url.hpp"
#include "platform/crypto/lease_crypto.hpp"
#include "platform/crypto/tunnel_crypto.hpp"
#include "play_verification/cancellable_wait.hpp"
#include "verification/lease_decryption.hpp"
#include "verification/provider_replies.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::play {
namespace {

constexpr std::size_t MAX_SESSION_ID_BYTES = 512;
constexpr std::string_view ALREADY_STARTED = "Verification session was already started";
constexpr std::string_view NO_IDENTITY = "Installation identity was unavailable";
constexpr std::string_view INVALID_EXPIRATION =
    "Verification provider returned an invalid expiration";
constexpr std::string_view INVALID_BROWSER_URL =
    "Verification provider returned an invalid browser URL";
constexpr std::string_view UNSAFE_BROWSER_URL = "Verification browser URL was not a safe HTTPS URL";
constexpr std::string_view NOT_STARTED = "Verification session was not started";
constexpr std::string_view SESSION_EXPIRED = "Verification session expired; start again";
constexpr std::string_view MALFORMED_NONCE = "Verification proof nonce was malformed";

std::optional<SessionSecrets> make_secrets() {
  SessionSecrets secrets;
  if (!platform::secure_random(secrets.x25519_secret.span()) ||
      !platform::secure_random(secrets.ed25519_seed.span()) ||
      !platform::secure_random(secrets.further_value.span()))
    return std::nullopt;
  auto x25519 = platform::x25519_public_key(secrets.x25519_secret.span());
  auto ed25519 = platform::Ed25519Key::from_seed(secrets.ed25519_seed.span());
  if (!x25519 || !ed25519) return std::nullopt;
  secrets.x25519_public = *x25519;
  secrets.ed25519_public = ed25519->public_key();
  return secrets;
}

std::optional<std::string> sign_base64(std::span<const std::uint8_t, 32> seed,
                                       std::span<const std::uint8_t> message) {
  auto key = platform::Ed25519Key::from_seed(seed);
  if (!key) return std::nullopt;
  auto signature = key->sign(message);
  if (!signature) return std::nullopt;
  return encode_base64_url(*signature);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct IdentitySlot {
  std::optional<InstallationIdentity> identity;
  bool made = false;
};

VerificationResult<void> check_expiry(std::uint64_t expires_at, std::uint64_t now,
                                      std::uint64_t allowance) {
  const std::uint64_t latest =
      saturating_add(saturating_add(now, allowance), LEASE_EXPIRY_MARGIN_SECONDS);
  if (expires_at <= now || expires_at > latest)
    return verification_failure(INVALID_EXPIRATION, FAILURE_KIND_INVALID_EXPIRY);
  return {};
}

bool is_safe_browser_url(std::string_view browser_url, std::string_view origin,
                         std::string_view site_host, std::string_view session_id) {
  if (!browser_url.starts_with(origin)) return false;
  auto url = parse_url(browser_url);
  if (!url || url->scheme != "https" || url->host != site_host) return false;
  if (url->port || !url->username.empty() || url->password || url->query || url->fragment)
    return false;
  const auto& segments = url->path_segments;
  if (segments.size() != 3 || segments[0] != "launcher" || segments[1] != "verify") return false;
  auto id = percent_decode(segments[2]);
  return id && *id == session_id;
}

VerificationResult<void> check_session_answer(VerificationSession& session,
                                              const ProviderSession& answer) {
  const std::uint64_t now = ZARN_TRY(unix_now());
  ZARN_TRY_VOID(check_provider_identifier(answer.session_id, MAX_SESSION_ID_BYTES));
  const std::int64_t expires_at = ZARN_TRY(parse_iso8601(answer.expires_at));
  ZARN_TRY_VOID(check_expiry(static_cast<std::uint64_t>(expires_at), now,
                             session.settings().expiry_allowance));
  const std::string& site_host = session.settings().site_host;
  const std::string origin = "https://" + site_host + "/";
  if (!parse_url(origin))
    return verification_failure(INVALID_BROWSER_URL, FAILURE_KIND_MALFORMED_PROVIDER_DATA);
  if (!is_safe_browser_url(answer.browser_url, origin, site_host, answer.session_id))
    return verification_failure(UNSAFE_BROWSER_URL, FAILURE_KIND_MALFORMED_PROVIDER_DATA);
  session.set_pending(
      PendingProviderSession{answer.session_id, static_cast<std::uint64_t>(expires_at)});
  publish_session_status(session.status_cell(),
                         {SessionStatusKind::Waiting, answer.browser_url,
                          static_cast<std::uint64_t>(expires_at), std::nullopt});
  return {};
}

// A provider failure code, or the cancellation that cut the call short.
VerificationFailure provider_error(VerificationSession& session, std::uint32_t code) {
  if (session.cancellation().cancelled()) return cancel_session_error(session);
  return fail_session(session, provider_failure(code));
}

VerificationResult<ClaimedLease> claim_with_nonce(VerificationSession& session,
                                                  const PendingProviderSession& pending,
                                                  std::string_view nonce_text) {
  auto nonce = decode_base64_strict(nonce_text);
  if (!nonce || nonce->size() != 32)
    return std::unexpected(
        finish_session(session, FAILURE_KIND_MALFORMED_PROVIDER_DATA, MALFORMED_NONCE));
  auto signature = sign_with_session_key(session, bytes_of(nonce->reveal()));
  if (!signature)
    return std::unexpected(
        finish_session(session, FAILURE_KIND_SESSION_STATE, SECRETS_UNAVAILABLE));
  publish_session_status(session.status_cell(),
                         {SessionStatusKind::Verifying, {}, 0, std::nullopt});
  auto lease = session.provider().claim(pending.id, *signature, session.cancellation());
  if (session.cancellation().cancelled()) return std::unexpected(cancel_session_error(session));
  if (!lease) return std::unexpected(provider_error(session, lease.error()));

  auto checked = [&]() -> VerificationResult<ClaimedLease> {
    const std::uint64_t now = ZARN_TRY(unix_now());
    const std::uint64_t expires_at =
        ZARN_TRY(check_lease_expiration(lease->encrypted_lease.size(), lease->expires_at, now,
                                        session.settings().expiry_allowance));
    auto secrets = session.secrets()->read();
    if (!secrets) return verification_failure(SECRETS_UNAVAILABLE, FAILURE_KIND_SESSION_STATE);
    SecretText text =
        ZARN_TRY(decrypt_gateway_lease(lease->encrypted_lease, secrets->x25519_secret.span()));
    return ClaimedLease{std::move(text), expires_at};
  }();
  if (!checked) return std::unexpected(fail_session(session, std::move(checked).error()));
  session.clear_pending();
  publish_session_status(session.status_cell(),
                         {SessionStatusKind::Completed, {}, 0, std::nullopt});
  return checked;
}

}  // namespace

std::optional<SessionSecrets> SecretsRecord::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(secrets_, std::nullopt);
}

std::optional<SessionSecrets> SecretsRecord::read() {
  std::lock_guard lock(mutex_);
  return secrets_;
}

std::optional<InstallationIdentity> installation_identity() {
  auto slot = ProcessWide<IdentitySlot>::instance().lock();
  if (!slot->made) {
    InstallationIdentity identity;
    if (platform::secure_random(identity.seed.span())) slot->identity = identity;
    slot->made = slot->identity.has_value();
  }
  return slot->identity;
}

void publish_session_status(StatusCell& cell, SessionStatus status) {
  SessionStatus replaced;
  std::lock_guard lock(cell.mutex);
  replaced = std::exchange(cell.status, std::move(status));
}

Result<std::shared_ptr<VerificationSession>> VerificationSession::create(
    std::shared_ptr<VerificationProvider> provider, std::optional<InstallationIdentity> identity,
    SessionSettings settings) {
  auto secrets = make_secrets();
  if (!secrets) return fail(std::string(SECRETS_UNAVAILABLE));
  return std::shared_ptr<VerificationSession>(new VerificationSession(
      std::move(provider), std::move(identity), std::move(settings), std::move(*secrets)));
}

VerificationSession::VerificationSession(std::shared_ptr<VerificationProvider> provider,
                                         std::optional<InstallationIdentity> identity,
                                         SessionSettings settings, SessionSecrets secrets)
    : provider_(std::move(provider)),
      identity_(std::move(identity)),
      settings_(std::move(settings)),
      secrets_(std::make_shared<SecretsRecord>(std::move(secrets))) {}

VerificationSession::~VerificationSession() { clear_session_secrets(*secrets_); }

void VerificationSession::abort() { abort_session(cancellation_, *secrets_); }

SessionStatus VerificationSession::status() {
  std::lock_guard lock(status_->mutex);
  return status_->status;
}

std::optional<PendingProviderSession> VerificationSession::pending() {
  std::lock_guard lock(mutex_);
  return pending_;
}

void VerificationSession::set_pending(std::optional<PendingProviderSession> pending) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(pending);
}

void VerificationSession::clear_pending() { set_pending(std::nullopt); }

VerificationSession::RefreshMemory VerificationSession::refresh_memory() {
  std::lock_guard lock(mutex_);
  return refresh_;
}

void VerificationSession::remember_refresh(std::uint64_t generation,
                                           const std::array<std::uint8_t, 32>& digest) {
  std::lock_guard lock(mutex_);
  refresh_.last_generation = generation;
  refresh_.last_nonce_digest = digest;
}

void abort_session(const CancellationToken& cancellation, SecretsRecord& secrets) {
  cancellation.cancel();
  clear_session_secrets(secrets);
}

void clear_session_secrets(SecretsRecord& secrets) { secrets.take().reset(); }

void cancel_session(VerificationSession& session) {
  session.cancellation().cancel();
  session.clear_pending();
  clear_session_secrets(*session.secrets());
  publish_session_status(session.status_cell(),
                         {SessionStatusKind::Cancelled, {}, 0, std::nullopt});
}

VerificationFailure cancel_session_error(VerificationSession& session) {
  cancel_session(session);
  return {std::string(VERIFICATION_CANCELLED), FAILURE_KIND_CANCELLED};
}

VerificationFailure finish_session(VerificationSession& session, std::uint8_t kind,
                                   std::string_view message) {
  return fail_session(session, {std::string(message), kind});
}

VerificationFailure fail_session(VerificationSession& session, VerificationFailure failure) {
  session.clear_pending();
  clear_session_secrets(*session.secrets());
  publish_session_status(session.status_cell(), {SessionStatusKind::Failed, {}, 0, failure});
  return failure;
}

std::optional<std::string> sign_with_session_key(VerificationSession& session,
                                                 std::span<const std::uint8_t> message) {
  auto secrets = session.secrets()->read();
  if (!secrets) return std::nullopt;
  return sign_base64(secrets->ed25519_seed.span(), message);
}

VerificationResult<void> start_session(VerificationSession& session) {
  if (session.pending() || session.status().kind != SessionStatusKind::NotStarted)
    return std::unexpected(finish_session(session, FAILURE_KIND_SESSION_STATE, ALREADY_STARTED));
  publish_session_status(session.status_cell(), {SessionStatusKind::Starting, {}, 0, std::nullopt});
  auto secrets = session.secrets()->read();
  if (!secrets)
    return std::unexpected(
        finish_session(session, FAILURE_KIND_SESSION_STATE, SECRETS_UNAVAILABLE));
  if (!session.identity())
    return std::unexpected(finish_session(session, FAILURE_KIND_SESSION_STATE, NO_IDENTITY));

  ProviderStartRequest request;
  request.x25519_public_key = encode_base64_url(secrets->x25519_public);
  request.ed25519_public_key = encode_base64_url(secrets->ed25519_public);
  request.further_value = encode_base64_url(secrets->further_value.span());
  request.session_value = session.settings().site_host;
  std::string proved = std::string(INSTALLATION_PROOF_CONTEXT) + request.x25519_public_key + "|" +
                       request.ed25519_public_key;
  auto proof = sign_base64(session.identity()->seed.span(), bytes_of(proved));
  secrets.reset();
  if (!proof)
    return std::unexpected(finish_session(session, FAILURE_KIND_SESSION_STATE, NO_IDENTITY));
  request.installation_proof = std::move(*proof);

  auto answer = session.provider().start(request, session.cancellation());
  wipe_string(request.further_value);
  if (session.cancellation().cancelled()) return std::unexpected(cancel_session_error(session));
  if (!answer) return std::unexpected(provider_error(session, answer.error()));
  auto checked = check_session_answer(session, *answer);
  if (!checked) return std::unexpected(fail_session(session, std::move(checked).error()));
  return {};
}

VerificationResult<ClaimedLease> wait_and_claim_lease(VerificationSession& session) {
  auto pending = session.pending();
  if (!pending)
    return std::unexpected(finish_session(session, FAILURE_KIND_SESSION_STATE, NOT_STARTED));
  for (;;) {
    auto now = unix_now();
    if (!now) return std::unexpected(fail_session(session, std::move(now).error()));
    if (*now >= pending->expires_at)
      return std::unexpected(finish_session(session, FAILURE_KIND_LEASE_EXPIRY, SESSION_EXPIRED));
    if (!sleep_unless_cancelled(session.cancellation(), session.settings().poll_interval))
      return std::unexpected(cancel_session_error(session));
    auto polled = session.provider().poll(pending->id, session.cancellation());
    if (session.cancellation().cancelled()) return std::unexpected(cancel_session_error(session));
    if (!polled) return std::unexpected(provider_error(session, polled.error()));
    if (polled->nonce) return claim_with_nonce(session, *pending, *polled->nonce);
  }
}

}  // namespace zarn::play
