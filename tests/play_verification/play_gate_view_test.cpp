#include "play_verification/play_gate_view.hpp"

#include <gtest/gtest.h>

#include "play_fixture.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/play_state.hpp"
#include "tunnel/manager/test_transport.hpp"

namespace zarn::play {
namespace {

using namespace std::chrono_literals;
using K = PlayStateKind;
namespace ts = tunnel::transport_state;

std::string view_json() { return serialize_play_gate_view(get_play_verification_status()).dump(); }

class PlayGateViewTest : public test::PlayTest {};

TEST_F(PlayGateViewTest, StartsAtVerificationRequired) {
  EXPECT_EQ(
      view_json(),
      R"({"state":"verificationRequired","message":"Verification required","playEnabled":false})");
}

TEST_F(PlayGateViewTest, ReadyToPlayLastsUntilTheSelectionDeadline) {
  test::ExpiryWatch watch;
  ASSERT_TRUE(select_live_server(0, executable()));
  ASSERT_TRUE(watch.wait_asleep(peek_live_selection()->sequence));
  set_play_state(K::ReadyToPlay);
  EXPECT_EQ(view_json(), R"({"state":"readyToPlay","message":"Ready to play","playEnabled":true})");

  // Later clocks while the expiry task still sleeps: the deadline alone decides.
  use_clock_at(20s - 1ns);
  EXPECT_EQ(get_play_verification_status().state, "readyToPlay");
  use_clock_at(20s);
  EXPECT_EQ(
      view_json(),
      R"({"state":"reverificationRequired","message":"Reverification required","playEnabled":false})");
  EXPECT_TRUE(peek_live_selection());
  EXPECT_EQ(current_play_state(), PlayState(K::ReverificationRequired));
  use_clock_at(0s);
  EXPECT_EQ(get_play_verification_status().state, "reverificationRequired");
}

TEST_F(PlayGateViewTest, ReadyToPlayWithoutSelectionFalls) {
  set_play_state(K::ReadyToPlay);
  EXPECT_EQ(get_play_verification_status().state, "reverificationRequired");
  EXPECT_EQ(current_play_state(), PlayState(K::ReverificationRequired));
}

TEST_F(PlayGateViewTest, ReadyToPlayThatNeedsATunnelNeedsItsReadyTransport) {
  const struct {
    std::string_view name;
    bool register_transport;
    std::optional<std::uint64_t> bound_number;  // relative to the registered transport
    tunnel::TunnelTransportState published;
    std::string_view state;
  } cases[] = {
      {"ready and bound", true, 0, test::ready_state(tunnel::TransportKind::Quic), "readyToPlay"},
      {"nothing registered", false, 0, {}, "reverificationRequired"},
      {"another number", true, 1, test::ready_state(tunnel::TransportKind::Quic),
       "reverificationRequired"},
      {"no number counts as number 0", true, std::nullopt,
       test::ready_state(tunnel::TransportKind::Quic), "readyToPlay"},
      {"no number and nothing registered", false, std::nullopt, {}, "reverificationRequired"},
      {"connecting", true, 0, ts::Connecting{tunnel::TransportKind::Ssh}, "reverificationRequired"},
      {"failed", true, 0, ts::Failed{6, tunnel::TransportKind::Ssh, true, "lost"},
       "reverificationRequired"},
  };
  for (const auto& c : cases) {
    process_state::reset_all_for_tests();
    std::optional<std::uint64_t> registered_number;
    if (c.register_transport) {
      auto registered = test::register_ready_transport();
      registered.probe->publish(c.published);
      registered_number = registered.binding.transport_sequence;
      ASSERT_EQ(registered_number, std::optional<std::uint64_t>(0));
    }
    tunnel::TransportBinding binding{c.bound_number, std::nullopt, true};
    record_live_selection(binding, canonical_executable(), 0);
    set_play_state(K::ReadyToPlay);
    EXPECT_EQ(get_play_verification_status().state, c.state) << c.name;
    EXPECT_EQ(current_play_state().kind() == K::ReadyToPlay, c.state == "readyToPlay") << c.name;
  }
}

TEST_F(PlayGateViewTest, TunnelProgressChangesWhatAssigningGatewayAndGameSessionShow) {
  const struct {
    std::string_view name;
    PlayStateKind stored;
    std::optional<tunnel::TransportKind> connecting;
    std::optional<tunnel::TunnelTransportState> registered;
    std::string json;
  } cases[] = {
      {"ssh starting", K::AssigningGateway, tunnel::TransportKind::Ssh, std::nullopt,
       R"({"state":"startingSshFallback","message":"Starting secure fallback","playEnabled":false})"},
      {"quic starting", K::AssigningGateway, tunnel::TransportKind::Quic, std::nullopt,
       R"({"state":"startingQuic","message":"Starting secure connection","playEnabled":false})"},
      {"nothing starting", K::AssigningGateway, std::nullopt, std::nullopt,
       R"({"state":"assigningGateway","message":"Assigning gateway","playEnabled":false})"},
      {"registered quic connecting", K::AssigningGateway, std::nullopt,
       ts::Connecting{tunnel::TransportKind::Quic},
       R"({"state":"startingQuic","message":"Starting secure connection","playEnabled":false})"},
      {"tunnel lost in game", K::GameSessionActive, std::nullopt,
       ts::Failed{6, tunnel::TransportKind::Quic, true, "lost"},
       R"({"state":"reverificationRequired","message":"Secure connection lost; return to login","playEnabled":false})"},
      {"failed without reconnect", K::GameSessionActive, std::nullopt,
       ts::Failed{4, tunnel::TransportKind::Quic, false, "start failed"},
       R"({"state":"gameSessionActive","message":"Game session active","playEnabled":false})"},
      {"connecting in game", K::GameSessionActive, tunnel::TransportKind::Ssh, std::nullopt,
       R"({"state":"gameSessionActive","message":"Game session active","playEnabled":false})"},
      {"lost while launching", K::LaunchingGame, std::nullopt,
       ts::Failed{6, tunnel::TransportKind::Ssh, true, "lost"},
       R"({"state":"launchingGame","message":"Launching game","playEnabled":false})"},
  };
  for (const auto& c : cases) {
    process_state::reset_all_for_tests();
    set_play_state(c.stored);
    tunnel::set_tunnel_connecting(c.connecting);
    if (c.registered) test::register_ready_transport().probe->publish(*c.registered);
    EXPECT_EQ(view_json(), c.json) << c.name;
    EXPECT_EQ(current_play_state(), PlayState(c.stored)) << c.name;
  }
}

TEST_F(PlayGateViewTest, GatewayAssignmentInvalidShowsItsLeaseMessage) {
  set_play_state(PlayState::gateway_assignment_invalid(GatewayLeaseError::PortsNotAllowlisted));
  EXPECT_EQ(
      view_json(),
      R"({"state":"gatewayAssignmentInvalid","message":"Gateway lease ports were not the exact Zarn allowlist","playEnabled":false})");
}

}  // namespace
}  // namespace zarn::play
