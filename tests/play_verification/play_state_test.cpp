#include "play_verification/play_state.hpp"

#include <gtest/gtest.h>

#include <string>

#include "play_fixture.hpp"
#include "play_verification/play_gate_view.hpp"

namespace zarn::play {
namespace {

using K = PlayStateKind;

TEST(PlayStateText, EveryStateHasItsCodeNameMessageAndPlayFlag) {
  const struct {
    PlayStateKind kind;
    int code;
    std::string_view name;
    std::string_view message;
    bool play_enabled;
  } rows[] = {
      {K::VerificationRequired, 14, "verificationRequired", "Verification required", false},
      {K::OpeningVerification, 15, "openingVerification", "Opening verification", false},
      {K::WaitingForCloudflare, 16, "waitingForCloudflare", "Waiting for Cloudflare", false},
      {K::VerifyingAccount, 17, "verifyingAccount", "Verifying account", false},
      {K::AssigningGateway, 18, "assigningGateway", "Assigning gateway", false},
      {K::ReadyToPlay, 19, "readyToPlay", "Ready to play", true},
      {K::LaunchingGame, 20, "launchingGame", "Launching game", false},
      {K::GameSessionActive, 21, "gameSessionActive", "Game session active", false},
      {K::InvalidSessionExpiration, 22, "invalidSessionExpiration",
       "Verification service returned invalid session timing", false},
      {K::VerificationExpired, 23, "verificationExpired", "Verification expired", false},
      {K::ServiceTemporarilyUnavailable, 24, "serviceTemporarilyUnavailable",
       "Verification service is temporarily unavailable", false},
      {K::GatewayExpirationMismatch, 26, "gatewayExpirationMismatch",
       "Gateway lease expiration did not match its response", false},
      {K::GatewayTransportInvalid, 27, "gatewayTransportInvalid",
       "Gateway lease transport was not authorized", false},
      {K::GameServerUnavailable, 28, "gameServerUnavailable",
       "No reachable game server is available. Please retry.", false},
      {K::SecureConnectionUnavailable, 29, "secureConnectionUnavailable",
       "Secure connection could not start", false},
      {K::ReverificationRequired, 30, "reverificationRequired", "Reverification required", false},
      {K::AuthenticationRequired, 31, "authenticationRequired", "Sign in again to continue", false},
      {K::AccessRevoked, 32, "accessRevoked", "Game access is unavailable for this account", false},
  };
  for (const auto& row : rows) {
    PlayState state = row.kind;
    PlayStateText text = play_state_text(state);
    EXPECT_EQ(state.code(), row.code) << row.name;
    EXPECT_EQ(text.name, row.name);
    EXPECT_EQ(text.message, row.message) << row.name;
    EXPECT_EQ(text.play_enabled, row.play_enabled) << row.name;
    EXPECT_EQ(PlayState::from_code(state.code()), state) << row.name;
    EXPECT_FALSE(state.lease_error()) << row.name;
  }
}

TEST(PlayStateText, GatewayAssignmentInvalidCarriesItsLeaseErrorAsCode) {
  const std::string_view messages[] = {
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
  for (std::uint8_t code = 0; code < GATEWAY_LEASE_ERROR_COUNT; ++code) {
    PlayState state = PlayState::gateway_assignment_invalid(static_cast<GatewayLeaseError>(code));
    PlayStateText text = play_state_text(state);
    EXPECT_EQ(state.code(), code);
    EXPECT_EQ(state.kind(), K::GatewayAssignmentInvalid);
    EXPECT_EQ(text.name, "gatewayAssignmentInvalid");
    EXPECT_EQ(text.message, messages[code]);
    EXPECT_FALSE(text.play_enabled);
    EXPECT_EQ(PlayState::from_code(code), state);
  }
}

TEST(PlayStateText, CodesOutsideTheStatesAreRefused) {
  for (int code : {25, 33, 100, 255})
    EXPECT_FALSE(PlayState::from_code(static_cast<std::uint8_t>(code))) << code;
}

TEST(PlayStateMapping, FailureKindPicksTheState) {
  const struct {
    int kind;
    PlayStateKind state;
  } cases[] = {
      {0, K::ReverificationRequired},   {1, K::ServiceTemporarilyUnavailable},
      {2, K::AuthenticationRequired},   {3, K::AccessRevoked},
      {4, K::ReverificationRequired},   {5, K::VerificationExpired},
      {6, K::InvalidSessionExpiration}, {7, K::VerificationRequired},
      {8, K::ReverificationRequired},   {9, K::ReverificationRequired},
      {255, K::ReverificationRequired},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_for_failure_kind(static_cast<std::uint8_t>(c.kind)), PlayState(c.state))
        << c.kind;
  }
}

TEST(PlayStateMapping, ErrorTextIsClassifiedByItsFirstMatchingRule) {
  const struct {
    std::string_view text;
    PlayStateKind state;
  } cases[] = {
      {"Sign in again", K::AuthenticationRequired},
      {"Your session ended. Sign in again to continue", K::AuthenticationRequired},
      {"Game gateway refused: Sign in again", K::AuthenticationRequired},
      {"Game gateway is full", K::GameServerUnavailable},
      {"Game access was not granted", K::GameServerUnavailable},
      {"No online Zarn login server answered in time", K::GameServerUnavailable},
      {"No more game gateway candidates", K::GameServerUnavailable},
      {"The Game gateway is full", K::SecureConnectionUnavailable},
      {"game gateway is full", K::SecureConnectionUnavailable},
      {"sign in again", K::SecureConnectionUnavailable},
      {"Invalid live server selection", K::SecureConnectionUnavailable},
      {"The selected Zarn installation is unavailable", K::SecureConnectionUnavailable},
      {"", K::SecureConnectionUnavailable},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_play_error(c.text), PlayState(c.state)) << c.text;
}

class PlayStateRecord : public test::PlayTest {};

TEST_F(PlayStateRecord, StartsAtVerificationRequiredAndKeepsWhatIsStored) {
  EXPECT_EQ(current_play_state(), PlayState(K::VerificationRequired));
  set_play_state(PlayState::from_code(20).value());
  EXPECT_EQ(current_play_state(), PlayState(K::LaunchingGame));
  require_reverification();
  EXPECT_EQ(current_play_state().code(), 30);
}

TEST_F(PlayStateRecord, FailureStoresTheStateAndAnswersItsMessage) {
  EXPECT_EQ(play_state_for_failure_kind(3), "Game access is unavailable for this account");
  EXPECT_EQ(current_play_state(), PlayState(K::AccessRevoked));
  EXPECT_EQ(fail_play_state(
                PlayState::gateway_assignment_invalid(GatewayLeaseError::PortsNotAllowlisted)),
            "Gateway lease ports were not the exact Zarn allowlist");
  EXPECT_EQ(get_play_verification_status().state, "gatewayAssignmentInvalid");
}

TEST_F(PlayStateRecord, OvertakenSessionStoresNothing) {
  std::uint64_t session = begin_play_session();
  advance_play_session();  // a cancellation
  set_play_state(K::AssigningGateway);
  EXPECT_FALSE(mark_ready_if_current(session));
  EXPECT_FALSE(fail_play_state_if_current(session, K::SecureConnectionUnavailable));
  EXPECT_FALSE(set_play_state_if_current(session, K::AssigningGateway));
  EXPECT_EQ(current_play_state(), PlayState(K::AssigningGateway));

  std::uint64_t next = begin_play_session();
  EXPECT_EQ(next, session + 2);
  EXPECT_EQ(fail_play_state_if_current(next, K::SecureConnectionUnavailable),
            std::optional<std::string>("Secure connection could not start"));
  EXPECT_TRUE(mark_ready_if_current(next));
  EXPECT_EQ(current_play_state(), PlayState(K::ReadyToPlay));
}

}  // namespace
}  // namespace zarn::play
