#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "platform/crypto/tunnel_crypto.hpp"
#include "platform/tcp_socket.hpp"
#include "tunnel/open_files.hpp"
#include "tunnel/quic/quic_transport.hpp"
#include "tunnel/test_gateway.hpp"

namespace zarn::tunnel::test_support {

using namespace std::chrono_literals;

inline std::string text_of(const std::array<std::uint8_t, 32>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A gateway on 127.0.0.1:443 of a private network namespace, and a plan that matches its lease.
class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lease_.lease_nonce.fill(0x4C);
    ASSERT_TRUE(platform::secure_random(lease_.launcher_seed));
    certificate_ = test::make_current_certificate();
    fds_before_ = test::open_descriptor_count();
    threads_before_ = test::thread_count();
  }

  void start_gateway(const test::TestCertificate& certificate) {
    gateway_ = std::make_unique<test::TestGateway>(lease_, certificate);
  }
  void start_gateway() { start_gateway(certificate_); }

  QuicTunnelPlan plan() const {
    QuicTunnelPlan plan;
    plan.gateway_id = lease_.gateway_id;
    plan.spki_pins = {certificate_.spki_pin};
    plan.ticket = SecretText(lease_.ticket);
    plan.lease_nonce = SecretText(text_of(lease_.lease_nonce));
    plan.launcher_proof = SecretText(text_of(lease_.launcher_seed));
    plan.gateway_ip = {127, 0, 0, 1};
    plan.handshake_timeout = 2s;
    plan.auth_timeout = 3s;  // room for a loaded machine
    plan.stream_open_timeout = 1s;
    return plan;
  }

  static std::optional<platform::TcpConnection> game_connect(std::uint16_t port) {
    return platform::TcpConnection::connect({127, 0, 0, 1}, port);
  }

  // Reads exactly `size` bytes or fails.
  static std::optional<std::vector<std::uint8_t>> read_bytes(platform::TcpConnection& tcp,
                                                             std::size_t size) {
    std::vector<std::uint8_t> out(size);
    std::size_t got = 0;
    while (got < size) {
      auto n = tcp.read_some(std::span(out).subspan(got));
      if (!n || *n == 0) return std::nullopt;
      got += *n;
    }
    return out;
  }

  // True when the connection reaches its end (or an error) with no more bytes.
  static bool ends(platform::TcpConnection& tcp) {
    std::array<std::uint8_t, 64> buffer{};
    for (;;) {
      auto n = tcp.read_some(buffer);
      if (!n || *n == 0) return true;
    }
  }

  static transport_state::Failed failed_state(QuicTransport& transport) {
    auto state = read_quic_state(transport.state_);
    if (auto* failed = std::get_if<transport_state::Failed>(&state)) return *failed;
    ADD_FAILURE() << "state index " << state.index();
    return {};
  }

  // The failed state a supervisor records once its tasks have ended.
  static transport_state::Failed await_failed(QuicTransport& transport,
                                              std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      auto state = read_quic_state(transport.state_);
      if (auto* failed = std::get_if<transport_state::Failed>(&state)) return *failed;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no failed state";
    return {};
  }

  // Everything the launcher side opened is gone again: poll, threads end asynchronously.
  void expect_nothing_left_behind(std::size_t fds, std::size_t threads) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until &&
           (test::open_descriptor_count() > fds || test::thread_count() > threads)) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_LE(test::open_descriptor_count(), fds);
    EXPECT_LE(test::thread_count(), threads);
  }

  test::GatewayLease lease_;
  test::TestCertificate certificate_;
  std::unique_ptr<test::TestGateway> gateway_;
  std::size_t fds_before_ = 0;
  std::size_t threads_before_ = 0;
};

// A started QUIC tunnel to the gateway, and game connections through it.
class StartedTunnelTest : public TunnelTest {
 protected:
  void SetUp() override {
    TunnelTest::SetUp();
    start_gateway();
    transport_ = std::make_unique<QuicTransport>(plan());
    ASSERT_TRUE(start_quic_transport(*transport_));
  }
  void TearDown() override {
    transport_.reset();
    gateway_.reset();
    expect_nothing_left_behind(fds_before_, threads_before_);
  }

  // A game connection that got the server's hello through the tunnel.
  std::optional<platform::TcpConnection> greeted(std::uint16_t port = 8484) {
    auto game = game_connect(port);
    if (!game) return std::nullopt;
    auto hello = read_bytes(*game, test::FakeGameServer::hello().size());
    if (!hello || *hello != test::FakeGameServer::hello()) return std::nullopt;
    return game;
  }

  std::unique_ptr<QuicTransport> transport_;
};

}  // namespace zarn::tunnel::test_support
