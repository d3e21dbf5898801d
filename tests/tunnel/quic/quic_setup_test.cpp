#include <gtest/gtest.h>

#include "tunnel/protocol/messages.hpp"
#include "tunnel_fixture.hpp"

namespace zarn::tunnel {
namespace {

using test_support::TunnelTest;
using namespace std::chrono_literals;

using QuicSetup = TunnelTest;

TEST_F(QuicSetup, ReadyTunnelListsTheEightEndpointsAndCarriesTheGameHello) {
  start_gateway();
  QuicTransport transport(plan());
  ASSERT_TRUE(start_quic_transport(transport)) << failed_state(transport).message;
  auto state = read_quic_state(transport.state_);
  auto* ready = std::get_if<transport_state::Ready>(&state);
  ASSERT_NE(ready, nullptr);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ready->endpoints[i], (TunnelEndpoint{{127, 0, 0, 1}, protocol::GAME_PORTS[i]}));
  }
  EXPECT_TRUE(quic_transport_status(transport));

  for (std::uint16_t port : {std::uint16_t{8484}, std::uint16_t{7577}}) {
    auto game = game_connect(port);
    ASSERT_TRUE(game) << port;
    auto hello = read_bytes(*game, test::FakeGameServer::hello().size());
    ASSERT_TRUE(hello) << port;
    EXPECT_EQ(*hello, test::FakeGameServer::hello());
    const std::vector<std::uint8_t> ping = {'p', 'i', 'n', 'g'};
    ASSERT_TRUE(game->write_all(ping));
    EXPECT_EQ(read_bytes(*game, 4), ping);
  }
  EXPECT_EQ(gateway_->ports_seen(), (std::vector<std::uint16_t>{8484, 7577}));

  stop_quic_transport(transport);
  EXPECT_TRUE(std::holds_alternative<transport_state::NotConnected>(read_quic_state(transport.state_)));
  auto close = gateway_->launcher_close(3000ms);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, 257u);
  EXPECT_EQ(close->reason, "launcher shutdown");
  auto status = quic_transport_status(transport);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().code(), 0);
  EXPECT_EQ(status.error().message(), "QUIC transport is not connected");
}

TEST_F(QuicSetup, AuthenticationFaultsEndInTheirTextAndClose256) {
  const struct {
    test::AuthFault fault;
    std::uint8_t code;
    std::string message;
  } cases[] = {
      {test::AuthFault::Refuse, 1, "QUIC tunnel authentication was rejected; log in again"},
      {test::AuthFault::WrongEcho, 1, "QUIC tunnel authentication was rejected; log in again"},
      {test::AuthFault::OversizedAck, 5, "QUIC gateway sent an invalid authentication response"},
      {test::AuthFault::HugeLength, 5, "QUIC protocol frame length was invalid"},
      {test::AuthFault::Silent, 1, "QUIC gateway authentication timed out"},
  };
  start_gateway();
  const std::size_t fds = test::open_descriptor_count();
  const std::size_t threads = test::thread_count();
  for (const auto& c : cases) {
    gateway_->set_auth_fault(c.fault);
    QuicTransport transport(plan());
    auto started = start_quic_transport(transport);
    ASSERT_FALSE(started) << c.message;
    EXPECT_EQ(started.error().code(), c.code) << c.message;
    EXPECT_EQ(started.error().message(), c.message);
    const auto failed = failed_state(transport);
    EXPECT_EQ(failed.message, c.message);
    EXPECT_FALSE(failed.reconnect_required);
    auto close = gateway_->launcher_close(3000ms);
    ASSERT_TRUE(close) << c.message;
    EXPECT_EQ(close->code, 256u) << c.message;
    EXPECT_EQ(close->reason, "authentication failed");
  }
  expect_nothing_left_behind(fds, threads);
}

TEST_F(QuicSetup, GatewayIdentityIsThePinnedKeyWithinItsValidity) {
  const auto other = test::make_current_certificate();
  const std::int64_t now = std::time(nullptr);
  const auto expired = test::make_test_certificate({now - 7200, now - 3600});
  {
    start_gateway(other);  // its key is not pinned
    QuicTransport transport(plan());
    auto started = start_quic_transport(transport);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code(), 2);
    EXPECT_EQ(started.error().message(), "QUIC gateway identity verification failed");
    gateway_.reset();
  }
  {
    start_gateway(expired);
    auto p = plan();
    p.spki_pins = {expired.spki_pin};
    QuicTransport transport(std::move(p));
    auto started = start_quic_transport(transport);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code(), 4);
    EXPECT_EQ(started.error().message(), "QUIC gateway handshake failed");
  }
}

TEST_F(QuicSetup, AGatewayIdTheProtocolCannotCarryFailsAfterTheHandshake) {
  start_gateway();
  auto p = plan();
  p.gateway_id = std::string(100, 'g');
  QuicTransport transport(std::move(p));
  auto started = start_quic_transport(transport);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code(), 5);
  EXPECT_EQ(started.error().message(), "QUIC authentication request was invalid");
  auto close = gateway_->launcher_close(3000ms);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, 256u);
  EXPECT_EQ(close->reason, "authentication failed");
}

TEST_F(QuicSetup, ABusyGamePortUndoesTheListenersAndCloses257) {
  start_gateway();
  auto busy = platform::TcpListener::bind_loopback(7577, 16);
  ASSERT_TRUE(busy);
  QuicTransport transport(plan());
  auto started = start_quic_transport(transport);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code(), 3);
  EXPECT_EQ(started.error().message(), "Could not reserve local tunnel port 7577");
  auto close = gateway_->launcher_close(3000ms);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, 257u);
  EXPECT_EQ(close->reason, "local bind failed");
  for (std::uint16_t port : {8484, 7575, 7576}) {
    EXPECT_TRUE(platform::TcpListener::bind_loopback(port, 16)) << port;
  }
}

TEST_F(QuicSetup, APlanIsUsedOnceAndAStartingTransportRefusesAnother) {
  start_gateway();
  gateway_->set_auth_fault(test::AuthFault::Refuse);
  QuicTransport transport(plan());
  ASSERT_FALSE(start_quic_transport(transport));
  auto again = start_quic_transport(transport);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), 0);
  EXPECT_EQ(again.error().message(), "QUIC ticket was already consumed; log in again");
  EXPECT_EQ(failed_state(transport).message, "QUIC ticket was already consumed; log in again");

  QuicTransport connecting(plan());
  store_quic_state(connecting.state_, transport_state::Connecting{TransportKind::Quic});
  auto active = start_quic_transport(connecting);
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().message(), "QUIC transport is already active");
  EXPECT_TRUE(std::holds_alternative<transport_state::Connecting>(read_quic_state(connecting.state_)));
  ASSERT_TRUE(connecting.plan_);  // untouched
  auto status = quic_transport_status(connecting);
  EXPECT_EQ(status.error().code(), 4);
  EXPECT_EQ(status.error().message(), "QUIC transport is still connecting");
}

TEST_F(QuicSetup, NoGatewayMeansAHandshakeTimeOutAndNothingLeftBehind) {
  auto p = plan();
  p.handshake_timeout = 300ms;
  QuicTransport transport(std::move(p));
  auto started = start_quic_transport(transport);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code(), 4);
  EXPECT_EQ(started.error().message(), "QUIC gateway handshake timed out");
  expect_nothing_left_behind(fds_before_, threads_before_);
}

}  // namespace
}  // namespace zarn::tunnel
