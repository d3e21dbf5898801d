#include "tunnel/manager/transport_registry.hpp"

#include <utility>

#include "common/process_state.hpp"

namespace zarn::tunnel {
namespace {

struct RegisteredTransport {
  std::unique_ptr<ActiveTransport> transport;
  std::uint64_t sequence = 0;
};

using TunnelTransportRecord = ProcessWide<RegisteredTransport, LockRank::TunnelTransport>;
using TunnelConnectingRecord =
    ProcessWide<std::optional<TransportKind>, LockRank::TunnelConnecting>;

TunnelTransportRecord& tunnel_transport() { return TunnelTransportRecord::instance(); }
TunnelConnectingRecord& tunnel_connecting() { return TunnelConnectingRecord::instance(); }

ResettableCounter& transport_sequence() {
  static auto* counter = new ResettableCounter();
  return *counter;
}

}  // namespace

void set_tunnel_connecting(std::optional<TransportKind> kind) {
  *tunnel_connecting().lock() = kind;
}

void mark_tunnel_idle() { set_tunnel_connecting(std::nullopt); }

TunnelTransportState current_tunnel_status(ActiveTransport& transport) {
  return transport.current_state();
}

TunnelStatusView get_tunnel_status() {
  auto registered = tunnel_transport().lock();
  if (!registered->transport) {
    TunnelStatusView view;
    if (auto starting = *tunnel_connecting().lock()) {
      view.transport = starting;
      view.state = TunnelStatusState::Connecting;
    }
    return view;
  }
  return status_view_of(current_tunnel_status(*registered->transport));
}

Result<TransportBinding> await_transport_ready(std::unique_ptr<ActiveTransport> transport) {
  if (!std::holds_alternative<transport_state::Ready>(current_tunnel_status(*transport))) {
    transport.reset();
    return fail("Tunnel transport did not reach the ready state");
  }
  std::uint64_t sequence = transport_sequence().fetch_add();
  std::unique_ptr<ActiveTransport> replaced;
  {
    auto registered = tunnel_transport().lock();
    replaced = std::exchange(registered->transport, std::move(transport));
    registered->sequence = sequence;
  }
  // Shutting a tunnel down may wait, so the old one goes after the lock is released.
  replaced.reset();
  return TransportBinding{sequence, std::nullopt, true};
}

bool transport_registered() { return tunnel_transport().lock()->transport != nullptr; }

bool transport_ready_for(std::optional<std::uint64_t> sequence) {
  auto registered = tunnel_transport().lock();
  if (!registered->transport || registered->sequence != sequence.value_or(0)) return false;
  return std::holds_alternative<transport_state::Ready>(
      current_tunnel_status(*registered->transport));
}

void drop_transport_if_current(std::optional<std::uint64_t> sequence) {
  if (!sequence) return;
  std::unique_ptr<ActiveTransport> dropped;
  {
    auto registered = tunnel_transport().lock();
    if (registered->transport && registered->sequence == *sequence) {
      dropped = std::move(registered->transport);
      registered->sequence = 0;
    }
  }
  dropped.reset();
}

void stop_active_transport(TransportBinding binding) {
  drop_transport_if_current(binding.transport_sequence);
  binding.live_server_key.reset();
}

}  // namespace zarn::tunnel
