#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/secret_text.hpp"
#include "tunnel/manager/tunnel_error.hpp"
#include "tunnel/quic/pinned_spki_verifier.hpp"

namespace zarn::tunnel {

// What a QUIC tunnel is started from. The ticket, the lease nonce and the launcher proof are
// secrets: their bytes are wiped when the plan is dropped.
struct QuicTunnelPlan {
  std::string gateway_id;
  std::vector<SpkiPin> spki_pins;
  SecretText ticket;
  SecretText lease_nonce;
  std::optional<SecretText> launcher_proof;  // a 32-byte Ed25519 seed
  std::uint64_t max_tunnel_connections = 20;
  std::uint64_t max_gateway_id_len = 128;
  std::chrono::nanoseconds handshake_timeout = std::chrono::seconds(8);
  std::chrono::nanoseconds auth_timeout = std::chrono::seconds(5);
  std::chrono::nanoseconds idle_timeout = std::chrono::seconds(45);
  std::chrono::nanoseconds keep_alive_interval = std::chrono::seconds(10);
  std::chrono::nanoseconds stream_open_timeout = std::chrono::seconds(5);
  std::array<std::uint8_t, 4> gateway_ip{};
  std::uint16_t gateway_port = 443;
};

// The local checks of a plan, first failure wins. Pure.
[[nodiscard]] std::expected<void, TunnelError> validate_quic_plan(const QuicTunnelPlan& plan);

}  // namespace zarn::tunnel
