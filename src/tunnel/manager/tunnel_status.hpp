#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "tunnel/manager/transport_state.hpp"

namespace zarn::tunnel {

enum class TunnelStatusState { Disconnected, Connecting, Ready, Failed };

}  // namespace zarn::tunnel

template <>
struct zarn::json::EnumText<zarn::tunnel::TransportKind> {
  using K = tunnel::TransportKind;
  static constexpr std::string_view NAME = "TransportKind";
  static constexpr std::array<std::pair<K, std::string_view>, 2> TEXTS = {
      {{K::Quic, "quic"}, {K::Ssh, "ssh"}}};
};

template <>
struct zarn::json::EnumText<zarn::tunnel::TunnelStatusState> {
  using S = tunnel::TunnelStatusState;
  static constexpr std::string_view NAME = "TunnelStatusState";
  static constexpr std::array<std::pair<S, std::string_view>, 4> TEXTS = {{
      {S::Disconnected, "disconnected"},
      {S::Connecting, "connecting"},
      {S::Ready, "ready"},
      {S::Failed, "failed"},
  }};
};

namespace zarn::tunnel {

std::string_view tunnel_status_state_name(TunnelStatusState state);

// The tunnel as the front end and the play state see it.
struct TunnelStatusView {
  std::optional<TransportKind> transport;
  TunnelStatusState state = TunnelStatusState::Disconnected;
  bool reconnect_required = false;
  std::optional<std::string> message;
  friend bool operator==(const TunnelStatusView&, const TunnelStatusView&) = default;

  static constexpr std::string_view RECORD = "TunnelStatusView";
  static constexpr auto fields() {
    using R = TunnelStatusView;
    return std::tuple{json::field("transport", &R::transport), json::field("state", &R::state),
                      json::field("reconnectRequired", &R::reconnect_required),
                      json::field("message", &R::message)};
  }
};

// The view of what a registered transport publishes.
TunnelStatusView status_view_of(const TunnelTransportState& state);

// {"transport", "state", "reconnectRequired", "message"}, in that order.
Json tunnel_status_json(const TunnelStatusView& view);

}  // namespace zarn::tunnel
