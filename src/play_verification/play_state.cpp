#include "play_verification/play_state.hpp"

#include <array>

#include "common/process_state.hpp"
#include "play_verification/play_gate_view.hpp"

namespace zarn::play {
namespace {

using PlayStateRecord = ProcessWide<PlayState, LockRank::PlayState>;

PlayStateRecord& play_state_record() { return PlayStateRecord::instance(); }

ResettableCounter& play_session_counter() {
  static auto* counter = new ResettableCounter();
  return *counter;
}

constexpr std::array<std::string_view, GATEWAY_LEASE_ERROR_COUNT> LEASE_ERROR_MESSAGES = {
    "Gateway lease JSON was invalid",
    "Gateway lease identifier was invalid",
    "Gateway lease IP was not a public literal IPv4 address",
    "Gateway lease transport was not supported",
    "Gateway lease tier was invalid for its transport",
    "Gateway lease ports were not the exact Zarn allowlist",
    "Gateway lease timestamp was invalid",
    "Gateway lease was expired",
    "Gateway lease lifetime was invalid",
    "Gateway lease nonce was invalid",
    "Gateway lease refresh nonce was invalid",
    "Gateway lease certificate pin was invalid",
    "Gateway lease ticket was invalid",
    "Gateway lease SSH authorization was invalid",
};

struct StateRow {
  std::string_view name;
  std::string_view message;  // empty for gatewayAssignmentInvalid, whose lease error says it
};

constexpr std::array<StateRow, 19> STATE_ROWS = {{
    {"verificationRequired", "Verification required"},
    {"openingVerification", "Opening verification"},
    {"waitingForCloudflare", "Waiting for Cloudflare"},
    {"verifyingAccount", "Verifying account"},
    {"assigningGateway", "Assigning gateway"},
    {"readyToPlay", "Ready to play"},
    {"launchingGame", "Launching game"},
    {"gameSessionActive", "Game session active"},
    {"invalidSessionExpiration", "Verification service returned invalid session timing"},
    {"verificationExpired", "Verification expired"},
    {"serviceTemporarilyUnavailable", "Verification service is temporarily unavailable"},
    {"gatewayAssignmentInvalid", ""},
    {"gatewayExpirationMismatch", "Gateway lease expiration did not match its response"},
    {"gatewayTransportInvalid", "Gateway lease transport was not authorized"},
    {"gameServerUnavailable", "No reachable game server is available. Please retry."},
    {"secureConnectionUnavailable", "Secure connection could not start"},
    {"reverificationRequired", "Reverification required"},
    {"authenticationRequired", "Sign in again to continue"},
    {"accessRevoked", "Game access is unavailable for this account"},
}};

}  // namespace

std::string_view gateway_lease_error_message(GatewayLeaseError error) {
  return LEASE_ERROR_MESSAGES[static_cast<std::size_t>(error) % GATEWAY_LEASE_ERROR_COUNT];
}

std::optional<PlayState> PlayState::from_code(std::uint8_t code) {
  if (code < FIRST_PLAIN_CODE)
    return gateway_assignment_invalid(static_cast<GatewayLeaseError>(code));
  std::size_t index = code - FIRST_PLAIN_CODE;
  if (index >= STATE_ROWS.size()) return std::nullopt;
  auto kind = static_cast<PlayStateKind>(index);
  if (kind == PlayStateKind::GatewayAssignmentInvalid) return std::nullopt;
  return PlayState(kind);
}

std::optional<GatewayLeaseError> PlayState::lease_error() const {
  if (code_ >= FIRST_PLAIN_CODE) return std::nullopt;
  return static_cast<GatewayLeaseError>(code_);
}

PlayStateText play_state_text(PlayState state) {
  const StateRow& row = STATE_ROWS[static_cast<std::size_t>(state.kind())];
  std::string_view message = row.message;
  if (auto lease_error = state.lease_error()) message = gateway_lease_error_message(*lease_error);
  return {row.name, message, state.kind() == PlayStateKind::ReadyToPlay};
}

void set_play_state(PlayState state) { *play_state_record().lock() = state; }

PlayState current_play_state() { return *play_state_record().lock(); }

PlayState read_play_state_checking_ready(bool (*still_ready)()) {
  auto stored = play_state_record().lock();
  if (*stored == PlayStateKind::ReadyToPlay && !still_ready())
    *stored = PlayStateKind::ReverificationRequired;
  return *stored;
}

void require_reverification() { set_play_state(PlayStateKind::ReverificationRequired); }

std::uint64_t begin_play_session() { return play_session_counter().fetch_add() + 1; }

void advance_play_session() { play_session_counter().fetch_add(); }

std::uint64_t current_play_session() { return play_session_counter().load(); }

bool set_play_state_if_current(std::uint64_t session, PlayState state) {
  // The counter is read under the play-state lock, so a cancellation that advanced it before
  // this point always wins over the state stored here.
  auto stored = play_state_record().lock();
  if (current_play_session() != session) return false;
  *stored = state;
  return true;
}

bool mark_ready_if_current(std::uint64_t session) {
  return set_play_state_if_current(session, PlayStateKind::ReadyToPlay);
}

std::string fail_play_state(PlayState state) {
  set_play_state(state);
  return std::string(get_play_verification_status().message);
}

std::optional<std::string> fail_play_state_if_current(std::uint64_t session, PlayState state) {
  if (!set_play_state_if_current(session, state)) return std::nullopt;
  return std::string(get_play_verification_status().message);
}

PlayState state_for_failure_kind(std::uint8_t kind) {
  switch (kind) {
    case 1:
      return PlayStateKind::ServiceTemporarilyUnavailable;
    case 2:
      return PlayStateKind::AuthenticationRequired;
    case 3:
      return PlayStateKind::AccessRevoked;
    case 5:
      return PlayStateKind::VerificationExpired;
    case 6:
      return PlayStateKind::InvalidSessionExpiration;
    case 7:
      return PlayStateKind::VerificationRequired;
    default:
      return PlayStateKind::ReverificationRequired;
  }
}

std::string play_state_for_failure_kind(std::uint8_t kind) {
  return fail_play_state(state_for_failure_kind(kind));
}

PlayState classify_play_error(std::string_view error) {
  if (error.find("Sign in again") != std::string_view::npos)
    return PlayStateKind::AuthenticationRequired;
  for (std::string_view prefix :
       {"Game gateway", "Game access", "No online Zarn login server", "No more game gateway"}) {
    if (error.starts_with(prefix)) return PlayStateKind::GameServerUnavailable;
  }
  return PlayStateKind::SecureConnectionUnavailable;
}

}  // namespace zarn::play
