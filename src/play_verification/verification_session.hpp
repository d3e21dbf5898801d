#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/cancellation.hpp"
#include "common/clock.hpp"
#include "common/secret_bytes.hpp"
#include "common/secret_text.hpp"
#include "play_verification/verification_provider.hpp"
#include "play_verification/verification_slots.hpp"
#include "verification/verification_failure.hpp"

namespace zarn::play {

inline constexpr std::uint8_t FAILURE_KIND_SESSION_STATE = 0;
inline constexpr std::uint8_t FAILURE_KIND_INVALID_EXPIRY = 6;
inline constexpr std::uint8_t FAILURE_KIND_CANCELLED = 7;

inline constexpr std::string_view VERIFICATION_CANCELLED = "Verification was cancelled";
inline constexpr std::string_view SECRETS_UNAVAILABLE = "Verification secrets were unavailable";
// The label the installation proof signs ahead of the two keys; the provider checks the same.
inline constexpr std::string_view INSTALLATION_PROOF_CONTEXT = "zarn-launcher-install-v1|";
static_assert(INSTALLATION_PROOF_CONTEXT.size() == 25);

// The session's keys: X25519 for the lease key, Ed25519 for the proofs (its seed is the QUIC
// launcher proof) and one further value the provider binds the session to.
struct SessionSecrets {
  SecretBytes<32> x25519_secret;
  std::array<std::uint8_t, 32> x25519_public{};
  SecretBytes<32> ed25519_seed;
  std::array<std::uint8_t, 32> ed25519_public{};
  SecretBytes<32> further_value;
};

// Shared with the cancelling commands, which may wipe the secrets while the session runs.
class SecretsRecord {
 public:
  explicit SecretsRecord(SessionSecrets secrets) : secrets_(std::move(secrets)) {}
  std::optional<SessionSecrets> take();
  // A copy of the secrets while they are there.
  std::optional<SessionSecrets> read();

 private:
  std::mutex mutex_;
  std::optional<SessionSecrets> secrets_;
};

// The Ed25519 key that stands for this installation.
struct InstallationIdentity {
  SecretBytes<32> seed;
};
// This installation's identity, made on first use and kept for the life of the process.
std::optional<InstallationIdentity> installation_identity();

enum class SessionStatusKind {
  NotStarted,
  Starting,
  Waiting,
  Verifying,
  Completed,
  Cancelled,
  Failed
};

struct SessionStatus {
  SessionStatusKind kind = SessionStatusKind::NotStarted;
  std::string browser_url;                     // Waiting
  std::uint64_t expires_at = 0;                // Waiting, Unix seconds
  std::optional<VerificationFailure> failure;  // Failed
};

struct StatusCell {
  std::mutex mutex;
  SessionStatus status;
};
void publish_session_status(StatusCell& cell, SessionStatus status);

struct SessionSettings {
  std::string site_host;                 // the web site's host, lower-case
  std::uint64_t expiry_allowance = 600;  // seconds
  Clock::Duration poll_interval = std::chrono::seconds(1);
};

struct PendingProviderSession {
  std::string id;
  std::uint64_t expires_at = 0;  // Unix seconds
};

// The lease a completed session claimed, decrypted, with the expiry the provider reported.
struct ClaimedLease {
  SecretText text;
  std::uint64_t expires_at = 0;
};

// One play verification, shared by the preparation that runs it and the commands that cancel
// it. Its secrets are wiped when it ends in any way and when it is dropped.
class VerificationSession : public PendingVerification {
 public:
  [[nodiscard]] static Result<std::shared_ptr<VerificationSession>> create(
      std::shared_ptr<VerificationProvider> provider, std::optional<InstallationIdentity> identity,
      SessionSettings settings);
  ~VerificationSession() override;

  void abort() override;

  const CancellationToken& cancellation() const { return cancellation_; }
  const std::shared_ptr<SecretsRecord>& secrets() const { return secrets_; }
  VerificationProvider& provider() { return *provider_; }
  const SessionSettings& settings() const { return settings_; }
  SessionStatus status();
  StatusCell& status_cell() { return *status_; }

  std::optional<PendingProviderSession> pending();
  void set_pending(std::optional<PendingProviderSession> pending);
  void clear_pending();

  // What lease refreshes remember between two refreshes.
  struct RefreshMemory {
    std::optional<std::uint64_t> last_generation;
    std::optional<std::array<std::uint8_t, 32>> last_nonce_digest;
  };
  RefreshMemory refresh_memory();
  void remember_refresh(std::uint64_t generation, const std::array<std::uint8_t, 32>& digest);

  const std::optional<InstallationIdentity>& identity() const { return identity_; }

 private:
  VerificationSession(std::shared_ptr<VerificationProvider> provider,
                      std::optional<InstallationIdentity> identity, SessionSettings settings,
                      SessionSecrets secrets);

  std::shared_ptr<VerificationProvider> provider_;
  std::optional<InstallationIdentity> identity_;
  SessionSettings settings_;
  std::shared_ptr<SecretsRecord> secrets_;
  CancellationToken cancellation_;
  std::shared_ptr<StatusCell> status_ = std::make_shared<StatusCell>();
  std::mutex mutex_;
  std::optional<PendingProviderSession> pending_;
  RefreshMemory refresh_;
};

// Cancels the token, then takes the secrets out and wipes them.
void abort_session(const CancellationToken& cancellation, SecretsRecord& secrets);
void clear_session_secrets(SecretsRecord& secrets);
// Cancelled: token cancelled, pending session cleared, secrets wiped, status published.
void cancel_session(VerificationSession& session);
VerificationFailure cancel_session_error(VerificationSession& session);
// Failed with `kind` and `message`: pending session cleared, secrets wiped, status published.
VerificationFailure finish_session(VerificationSession& session, std::uint8_t kind,
                                   std::string_view message);
VerificationFailure fail_session(VerificationSession& session, VerificationFailure failure);

// Proves the installation to the provider and checks the browser URL it answers.
[[nodiscard]] VerificationResult<void> start_session(VerificationSession& session);
// Polls until the browser check was passed, proves the session's key and claims the lease.
[[nodiscard]] VerificationResult<ClaimedLease> wait_and_claim_lease(VerificationSession& session);

// The signature of `message` with the session's Ed25519 key, as unpadded URL-safe Base64.
[[nodiscard]] std::optional<std::string> sign_with_session_key(
    VerificationSession& session, std::span<const std::uint8_t> message);

}  // namespace zarn::play
