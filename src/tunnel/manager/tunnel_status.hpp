#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "tunnel/manager/transport_state.hpp"

namespace zarn::tunnel {

enum class TunnelStatusState { Disconnected, Connecting, Ready, Failed };

std::string_view tunnel_status_state_name(TunnelStatusState state);

// The tunnel as the front end and the play state see it.
struct TunnelStatusView {
  std::optional<TransportKind> transport;
  TunnelStatusState state = TunnelStatusState::Disconnected;
  bool reconnect_required = false;
  std::optional<std::string> message;
  friend bool operator==(const TunnelStatusView&, const TunnelStatusView&) = default;
};

// The view of what a registered transport publishes.
TunnelStatusView status_view_of(const TunnelTransportState& state);

// {"transport", "state", "reconnectRequired", "message"}, in that order.
Json tunnel_status_json(const TunnelStatusView& view);

}  // namespace zarn::tunnel
