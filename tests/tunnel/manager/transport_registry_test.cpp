#include "tunnel/manager/transport_registry.hpp"

#include <gtest/gtest.h>

#include "common/process_state.hpp"
#include "tunnel/manager/test_transport.hpp"

namespace zarn::tunnel {
namespace {

using test::TestTransport;
using test::TransportProbe;

class TransportRegistry : public ::testing::Test {
 protected:
  void SetUp() override { process_state::reset_all_for_tests(); }
  void TearDown() override { process_state::reset_all_for_tests(); }

  static std::string status_json() { return tunnel_status_json(get_tunnel_status()).dump(); }
};

TEST_F(TransportRegistry, StatusWithoutTransportFollowsTheConnectingFlag) {
  EXPECT_EQ(
      status_json(),
      R"({"transport":null,"state":"disconnected","reconnectRequired":false,"message":null})");
  set_tunnel_connecting(TransportKind::Ssh);
  EXPECT_EQ(status_json(),
            R"({"transport":"ssh","state":"connecting","reconnectRequired":false,"message":null})");
  set_tunnel_connecting(TransportKind::Quic);
  EXPECT_EQ(
      status_json(),
      R"({"transport":"quic","state":"connecting","reconnectRequired":false,"message":null})");
  mark_tunnel_idle();
  EXPECT_EQ(
      status_json(),
      R"({"transport":null,"state":"disconnected","reconnectRequired":false,"message":null})");
}

TEST_F(TransportRegistry, StatusOfARegisteredTransportIsWhatItPublishes) {
  auto registered = test::register_ready_transport(TransportKind::Ssh);
  set_tunnel_connecting(TransportKind::Quic);  // a registered transport outranks the flag
  const struct {
    TunnelTransportState state;
    std::string json;
  } cases[] = {
      {test::ready_state(TransportKind::Ssh),
       R"({"transport":"ssh","state":"ready","reconnectRequired":false,"message":null})"},
      {transport_state::Connecting{TransportKind::Quic},
       R"({"transport":"quic","state":"connecting","reconnectRequired":false,"message":null})"},
      {transport_state::NotConnected{},
       R"({"transport":null,"state":"disconnected","reconnectRequired":false,"message":null})"},
      {transport_state::Failed{6, TransportKind::Ssh, true,
                               "SSH tunnel was lost; restart Glimmer and log in again"},
       R"({"transport":"ssh","state":"failed","reconnectRequired":true,"message":"SSH tunnel was lost; restart Glimmer and log in again"})"},
      {transport_state::Failed{4, TransportKind::Quic, false, "QUIC transport is still connecting"},
       R"({"transport":"quic","state":"failed","reconnectRequired":false,"message":"QUIC transport is still connecting"})"},
  };
  for (const auto& c : cases) {
    registered.probe->publish(c.state);
    EXPECT_EQ(status_json(), c.json);
  }
}

TEST_F(TransportRegistry, TransportThatIsNotReadyIsShutDownAndNotRegistered) {
  auto probe = std::make_shared<TransportProbe>();
  probe->state = transport_state::Connecting{TransportKind::Quic};
  auto binding = await_transport_ready(std::make_unique<TestTransport>(probe));
  ASSERT_FALSE(binding);
  EXPECT_EQ(binding.error(), "Tunnel transport did not reach the ready state");
  EXPECT_TRUE(probe->was_destroyed());
  EXPECT_EQ(get_tunnel_status().state, TunnelStatusState::Disconnected);
}

TEST_F(TransportRegistry, FirstTransportIsNumberZeroAndNoNumberCountsAsZero) {
  auto first = test::register_ready_transport();
  ASSERT_EQ(first.binding.transport_sequence, std::optional<std::uint64_t>(0));
  EXPECT_TRUE(first.binding.needs_transport);
  EXPECT_FALSE(first.binding.live_server_key);

  EXPECT_TRUE(transport_ready_for(0));
  EXPECT_TRUE(transport_ready_for(std::nullopt));
  EXPECT_FALSE(transport_ready_for(1));

  // Releasing still needs the number itself.
  drop_transport_if_current(std::nullopt);
  drop_transport_if_current(1);
  EXPECT_FALSE(first.probe->was_destroyed());
  EXPECT_EQ(get_tunnel_status().state, TunnelStatusState::Ready);

  stop_active_transport(TransportBinding{std::nullopt, "10.0.0.1|8484|5", false});
  EXPECT_FALSE(first.probe->was_destroyed());

  stop_active_transport(first.binding);
  EXPECT_TRUE(first.probe->was_destroyed());
  EXPECT_FALSE(first.probe->destroyed_under_lock);
  EXPECT_EQ(get_tunnel_status().state, TunnelStatusState::Disconnected);
}

TEST_F(TransportRegistry, ReadyNeedsTheRegisteredNumberAndAReadyState) {
  auto registered = test::register_ready_transport();
  EXPECT_TRUE(transport_ready_for(registered.binding.transport_sequence));
  registered.probe->publish(transport_state::Failed{6, TransportKind::Quic, true, "lost"});
  EXPECT_FALSE(transport_ready_for(registered.binding.transport_sequence));
}

TEST_F(TransportRegistry, NewRegistrationShutsTheOldOneDownOutsideTheLock) {
  auto first = test::register_ready_transport();
  auto second = test::register_ready_transport();
  EXPECT_EQ(second.binding.transport_sequence, std::optional<std::uint64_t>(1));
  EXPECT_TRUE(first.probe->was_destroyed());
  EXPECT_FALSE(first.probe->destroyed_under_lock);
  EXPECT_FALSE(second.probe->was_destroyed());

  // The old number no longer reaches anything, nor does no number.
  drop_transport_if_current(first.binding.transport_sequence);
  EXPECT_FALSE(second.probe->was_destroyed());
  EXPECT_TRUE(transport_ready_for(1));
  EXPECT_FALSE(transport_ready_for(std::nullopt));
}

}  // namespace
}  // namespace zarn::tunnel
