#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/quic/quic.hpp"
#include "tunnel/manager/transport_registry.hpp"
#include "tunnel/manager/transport_state.hpp"
#include "tunnel/quic/quic_plan.hpp"
#include "tunnel/quic/stop_signal.hpp"

namespace zarn::tunnel {

inline constexpr std::string_view TUNNEL_ALPN = "zarn-tunnel/1";
// The application close code of a connection the launcher ends itself.
inline constexpr std::uint64_t LOCAL_CLOSE_CODE = 257;

// The state a QUIC transport publishes, shared with its supervisor and the status readers.
struct QuicSharedState {
  std::mutex mutex;
  TunnelTransportState value = transport_state::NotConnected{};
};
using SharedQuicState = std::shared_ptr<QuicSharedState>;

TunnelTransportState read_quic_state(const SharedQuicState& state);
void store_quic_state(const SharedQuicState& state, TunnelTransportState value);

// A running tunnel: the connection (the client endpoint lives inside it), the supervisor and
// the stop signal they all watch.
struct QuicTunnelHandle {
  std::shared_ptr<platform::quic::Connection> connection;
  std::shared_ptr<StopSignal> stop;
  std::shared_future<void> supervisor;
};

// The QUIC transport of one lease: its plan is used at most once.
class QuicTransport : public ActiveTransport {
 public:
  explicit QuicTransport(QuicTunnelPlan plan) : plan_(std::move(plan)) {}
  ~QuicTransport() override;
  TunnelTransportState current_state() override { return read_quic_state(state_); }

  std::optional<QuicTunnelPlan> plan_;
  SharedQuicState state_ = std::make_shared<QuicSharedState>();
  std::optional<QuicTunnelHandle> handle_;
};

// Connects, authenticates, binds the eight loopback listeners and hands the tunnel to its
// supervisor. Blocks until the tunnel is ready or the start failed.
[[nodiscard]] std::expected<void, TunnelError> start_quic_transport(QuicTransport& transport);
[[nodiscard]] std::expected<void, TunnelError> quic_transport_status(QuicTransport& transport);
// Always succeeds; ends NotConnected.
void stop_quic_transport(QuicTransport& transport);
// Runs when a transport is released; waits for nothing and leaves the state as it was.
void shutdown_quic_tunnel(QuicTransport& transport);

}  // namespace zarn::tunnel
