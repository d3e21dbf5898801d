#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "tunnel/manager/transport_state.hpp"
#include "tunnel/manager/tunnel_status.hpp"

namespace zarn::tunnel {

// A started QUIC or SSH transport. Destroying it shuts its tunnel down.
class ActiveTransport {
 public:
  virtual ~ActiveTransport() = default;
  // Asked while TUNNEL_TRANSPORT is held, so it answers from what the transport already knows
  // and never waits.
  virtual TunnelTransportState current_state() = 0;
};

// What a live server selection relies on of the tunnel.
struct TransportBinding {
  // Number of the registered transport; absent when the selection has none. Transport numbers
  // start at 0, so only an absent number means "no transport".
  std::optional<std::uint64_t> transport_sequence;
  std::optional<std::string> live_server_key;
  bool needs_transport = false;
};

// Which transport is being started, if any.
void set_tunnel_connecting(std::optional<TransportKind> kind);
void mark_tunnel_idle();

// The state of a registered transport; the caller holds TUNNEL_TRANSPORT.
TunnelTransportState current_tunnel_status(ActiveTransport& transport);

// The registered transport's status, or whether one is being started. Never fails.
TunnelStatusView get_tunnel_status();

// Registers a transport that reports ready under the next transport number and returns the
// binding a selection keeps; whatever was registered before is shut down. A transport that is
// not ready is shut down and refused.
[[nodiscard]] Result<TransportBinding> await_transport_ready(
    std::unique_ptr<ActiveTransport> transport);

// Whether any transport is registered, whatever its state.
bool transport_registered();

// Whether a transport is registered under exactly `sequence` and reports ready. A binding
// without a number, as an SSH session step makes it, counts as number 0.
bool transport_ready_for(std::optional<std::uint64_t> sequence);

// Shuts down the transport registered under `sequence`; any other transport, or no number,
// is left alone. Never fails.
void drop_transport_if_current(std::optional<std::uint64_t> sequence);

// Lets go of what a selection, a launch or its exit watchdog held of the tunnel.
void stop_active_transport(TransportBinding binding);

}  // namespace zarn::tunnel
