#include "tunnel/manager/tunnel_status.hpp"

namespace zarn::tunnel {

std::string_view tunnel_status_state_name(TunnelStatusState state) {
  return json::enum_text(state);
}

TunnelStatusView status_view_of(const TunnelTransportState& state) {
  using namespace transport_state;
  TunnelStatusView view;
  if (const auto* connecting = std::get_if<Connecting>(&state)) {
    view.transport = connecting->kind;
    view.state = TunnelStatusState::Connecting;
  } else if (const auto* ready = std::get_if<Ready>(&state)) {
    view.transport = ready->kind;
    view.state = TunnelStatusState::Ready;
  } else if (const auto* failed = std::get_if<Failed>(&state)) {
    view.transport = failed->kind;
    view.state = TunnelStatusState::Failed;
    view.reconnect_required = failed->reconnect_required;
    view.message = failed->message;
  }
  return view;
}

Json tunnel_status_json(const TunnelStatusView& view) { return json::write_record(view); }

}  // namespace zarn::tunnel
