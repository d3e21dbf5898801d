#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zarn::tunnel {

enum class TransportKind : std::uint8_t { Quic = 0, Ssh = 1 };

struct TunnelEndpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;
  friend bool operator==(const TunnelEndpoint&, const TunnelEndpoint&) = default;
};

// What a tunnel transport publishes; the QUIC and the SSH transport share the type.
namespace transport_state {
struct NotConnected {
  friend bool operator==(const NotConnected&, const NotConnected&) = default;
};
struct Connecting {
  TransportKind kind;
  friend bool operator==(const Connecting&, const Connecting&) = default;
};
struct Ready {
  TransportKind kind;
  // 127.0.0.1 with each game port, in the order of the game's port list.
  std::array<TunnelEndpoint, 8> endpoints;
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Failed {
  std::uint8_t code;  // the TunnelError code
  TransportKind kind;
  bool reconnect_required;  // a running tunnel was lost, not a start that failed
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace transport_state

using TunnelTransportState =
    std::variant<transport_state::NotConnected, transport_state::Connecting, transport_state::Ready,
                 transport_state::Failed>;

}  // namespace zarn::tunnel
