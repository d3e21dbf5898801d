#include "tunnel/manager/tunnel_status.hpp"

namespace zarn::tunnel {

std::string_view tunnel_status_state_name(TunnelStatusState state) {
  switch (state) {
    case TunnelStatusState::Connecting:
      return "connecting";
    case TunnelStatusState::Ready:
      return "ready";
    case TunnelStatusState::Failed:
      return "failed";
    case TunnelStatusState::Disconnected:
      break;
  }
  return "disconnected";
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

Json tunnel_status_json(const TunnelStatusView& view) {
  Json out = Json::object();
  out["transport"] = view.transport ? Json(transport_kind_name(*view.transport)) : Json(nullptr);
  out["state"] = tunnel_status_state_name(view.state);
  out["reconnectRequired"] = view.reconnect_required;
  out["message"] = view.message ? Json(*view.message) : Json(nullptr);
  return out;
}

}  // namespace zarn::tunnel
