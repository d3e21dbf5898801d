#include "tunnel/quic/quic_transport.hpp"

namespace zarn::tunnel {
namespace {

constexpr std::string_view LAUNCHER_SHUTDOWN = "launcher shutdown";
constexpr auto STOP_WAIT = std::chrono::seconds(3);

}  // namespace

TunnelTransportState read_quic_state(const SharedQuicState& state) {
  std::lock_guard lock(state->mutex);
  return state->value;
}

void store_quic_state(const SharedQuicState& state, TunnelTransportState value) {
  TunnelTransportState old;
  {
    std::lock_guard lock(state->mutex);
    std::swap(old, state->value);
    state->value = std::move(value);
  }
}

std::expected<void, TunnelError> quic_transport_status(QuicTransport& transport) {
  const TunnelTransportState state = read_quic_state(transport.state_);
  if (const auto* ready = std::get_if<transport_state::Ready>(&state)) {
    if (ready->kind == TransportKind::Quic) return {};
  }
  if (std::holds_alternative<transport_state::Connecting>(state)) {
    return std::unexpected(
        new_tunnel_error(tunnel_code::NETWORK, "QUIC transport is still connecting"));
  }
  if (const auto* failed = std::get_if<transport_state::Failed>(&state)) {
    return std::unexpected(new_tunnel_error(failed->code, failed->message));
  }
  return std::unexpected(
      new_tunnel_error(tunnel_code::REFUSED_LOCALLY, "QUIC transport is not connected"));
}

namespace {

// The stop signal is cancelled before the connection closes, so the supervisor takes the
// close for a stop and records nothing; its waiters wake only after the close, so the gateway
// hears this reason rather than the supervisor's own.
void close_for_shutdown(QuicTunnelHandle& handle) {
  handle.stop->cancel_then_wake(
      [&] { handle.connection->close(LOCAL_CLOSE_CODE, LAUNCHER_SHUTDOWN); });
  handle.connection->close(LOCAL_CLOSE_CODE, LAUNCHER_SHUTDOWN);  // already cancelled elsewhere
}

}  // namespace

void stop_quic_transport(QuicTransport& transport) {
  std::optional<QuicTunnelHandle> handle = std::exchange(transport.handle_, std::nullopt);
  if (handle) {
    close_for_shutdown(*handle);
    handle->supervisor.wait_for(STOP_WAIT);
    // The client endpoint belongs to the connection: it is idle once the connection has
    // closed and its close has gone out.
    handle->connection->wait_closed(std::chrono::steady_clock::now() + STOP_WAIT);
  }
  store_quic_state(transport.state_, transport_state::NotConnected{});
}

void shutdown_quic_tunnel(QuicTransport& transport) {
  std::optional<QuicTunnelHandle> handle = std::exchange(transport.handle_, std::nullopt);
  if (handle) close_for_shutdown(*handle);
  transport.plan_.reset();
}

QuicTransport::~QuicTransport() { shutdown_quic_tunnel(*this); }

}  // namespace zarn::tunnel
