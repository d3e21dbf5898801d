#include "play_verification/play_gate_view.hpp"

#include "play_verification/live_selection.hpp"
#include "tunnel/manager/transport_registry.hpp"

namespace zarn::play {
namespace {

constexpr PlayGateView STARTING_QUIC = {"startingQuic", "Starting secure connection", false};
constexpr PlayGateView STARTING_SSH = {"startingSshFallback", "Starting secure fallback", false};
constexpr PlayGateView CONNECTION_LOST = {"reverificationRequired",
                                          "Secure connection lost; return to login", false};

}  // namespace

PlayGateView view_of(PlayState state) {
  PlayStateText text = play_state_text(state);
  return {text.name, text.message, text.play_enabled};
}

PlayGateView get_play_verification_status() {
  PlayState stored = read_play_state_checking_ready(live_selection_allows_play);
  if (stored == PlayStateKind::ReadyToPlay) return view_of(stored);

  tunnel::TunnelStatusView tunnel = tunnel::get_tunnel_status();
  if (stored == PlayStateKind::AssigningGateway &&
      tunnel.state == tunnel::TunnelStatusState::Connecting) {
    return tunnel.transport == tunnel::TransportKind::Ssh ? STARTING_SSH : STARTING_QUIC;
  }
  if (stored == PlayStateKind::GameSessionActive &&
      tunnel.state == tunnel::TunnelStatusState::Failed && tunnel.reconnect_required) {
    return CONNECTION_LOST;
  }
  return view_of(stored);
}

Json serialize_play_gate_view(const PlayGateView& view) { return json::write_record(view); }

}  // namespace zarn::play
