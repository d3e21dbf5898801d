#pragma once

#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "platform/quic/quic.hpp"
#include "platform/tcp_socket.hpp"
#include "tunnel/quic/quic_transport.hpp"

namespace zarn::tunnel {

struct SupervisorArgs {
  std::shared_ptr<platform::quic::Connection> connection;
  std::vector<std::pair<platform::TcpListener, std::uint16_t>> listeners;  // GAME_PORTS order
  std::shared_ptr<StopSignal> stop;
  SharedQuicState state;
  std::uint64_t max_tunnel_connections = 20;
  std::chrono::nanoseconds stream_open_timeout{std::chrono::seconds(5)};
};

// Starts the tunnel's supervisor on a thread of its own; the future is ready once it and every
// accept loop and pump it started have ended.
std::shared_future<void> supervise_quic_tunnel(SupervisorArgs args);

}  // namespace zarn::tunnel
