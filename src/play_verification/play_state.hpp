#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "verification/gateway_lease_error.hpp"

namespace zarn::play {

std::string_view gateway_lease_error_message(GatewayLeaseError error);

// The play states in their declared order.
enum class PlayStateKind : std::uint8_t {
  VerificationRequired,
  OpeningVerification,
  WaitingForCloudflare,
  VerifyingAccount,
  AssigningGateway,
  ReadyToPlay,
  LaunchingGame,
  GameSessionActive,
  InvalidSessionExpiration,
  VerificationExpired,
  ServiceTemporarilyUnavailable,
  GatewayAssignmentInvalid,
  GatewayExpirationMismatch,
  GatewayTransportInvalid,
  GameServerUnavailable,
  SecureConnectionUnavailable,
  ReverificationRequired,
  AuthenticationRequired,
  AccessRevoked,
};

// One play state as a single code byte: 0 to 13 are gatewayAssignmentInvalid with that lease
// error, and from 14 on every other state in declared order (14 verificationRequired,
// 20 launchingGame, 21 gameSessionActive, 30 reverificationRequired). The launch and its exit
// watchdog exchange these codes.
class PlayState {
 public:
  static constexpr std::uint8_t FIRST_PLAIN_CODE = GATEWAY_LEASE_ERROR_COUNT;

  constexpr PlayState() : PlayState(PlayStateKind::VerificationRequired) {}
  // gatewayAssignmentInvalid made this way carries lease error 0; gateway_assignment_invalid
  // names the error.
  constexpr PlayState(PlayStateKind kind)  // NOLINT(google-explicit-constructor)
      : code_(kind == PlayStateKind::GatewayAssignmentInvalid
                  ? std::uint8_t{0}
                  : static_cast<std::uint8_t>(FIRST_PLAIN_CODE + static_cast<std::uint8_t>(kind))) {
  }

  static constexpr PlayState gateway_assignment_invalid(GatewayLeaseError error) {
    PlayState state;
    state.code_ = static_cast<std::uint8_t>(error);
    return state;
  }
  static std::optional<PlayState> from_code(std::uint8_t code);

  constexpr std::uint8_t code() const { return code_; }
  constexpr PlayStateKind kind() const {
    return code_ < FIRST_PLAIN_CODE ? PlayStateKind::GatewayAssignmentInvalid
                                    : static_cast<PlayStateKind>(code_ - FIRST_PLAIN_CODE);
  }
  std::optional<GatewayLeaseError> lease_error() const;

  friend constexpr bool operator==(PlayState, PlayState) = default;

 private:
  std::uint8_t code_;
};

// The fixed name, message and Play flag of a state. Nothing here is allocated.
struct PlayStateText {
  std::string_view name;
  std::string_view message;
  bool play_enabled;
};

PlayStateText play_state_text(PlayState state);

// PLAY_STATE: the process-wide play state, verificationRequired until someone stores another.
void set_play_state(PlayState state);
PlayState current_play_state();

// Reads the stored state; a readyToPlay that `still_ready` (asked while the play-state lock is
// held) no longer supports is replaced by reverificationRequired, and that is returned.
PlayState read_play_state_checking_ready(bool (*still_ready)());
void require_reverification();

// The play session number: every preparation takes the next one, every cancellation advances
// it, and a preparation's outcome is stored only while its number is still current.
std::uint64_t begin_play_session();
void advance_play_session();
std::uint64_t current_play_session();

// Stores `state` only while `session` is the current play session; says whether it did.
bool set_play_state_if_current(std::uint64_t session, PlayState state);
bool mark_ready_if_current(std::uint64_t session);

// Stores the failure state and returns the message the front end reads next, as error text.
std::string fail_play_state(PlayState state);
// The same, only while `session` is still current; nothing when a cancellation overtook it.
std::optional<std::string> fail_play_state_if_current(std::uint64_t session, PlayState state);

// The state a verification failure kind stands for, stored through fail_play_state.
PlayState state_for_failure_kind(std::uint8_t kind);
std::string play_state_for_failure_kind(std::uint8_t kind);

// The state an error text of the gateway or game-access path stands for. Stores nothing.
PlayState classify_play_error(std::string_view error);

}  // namespace zarn::play
