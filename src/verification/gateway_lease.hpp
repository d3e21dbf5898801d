#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access_grants/ssh_credentials.hpp"
#include "common/secret_text.hpp"
#include "verification/lease_fields.hpp"

namespace zarn::play {

inline constexpr std::size_t MAX_LEASE_TEXT_BYTES = 32768;
inline constexpr std::size_t MAX_TICKET_BYTES = 2048;

enum class GatewayTransport : std::uint8_t { Quic = 0, Ssh = 1, Direct = 2 };

// The lease's tier value 0, 50, 100 or 160, kept as its position.
enum class GatewayTier : std::uint8_t { Tier0 = 0, Tier50 = 1, Tier100 = 2, Tier160 = 3 };

std::uint32_t gateway_tier_value(GatewayTier tier);

using LeaseSpkiPin = std::array<std::uint8_t, 32>;

// A lease that passed every check. Its nonces and ticket, and the SSH plan, are wiped when it
// is dropped.
struct GatewayLease {
  std::string lease_id;
  std::string account_id;  // decimal, never "0"
  std::string gateway_id;
  std::array<std::uint8_t, 4> gateway_ip{};
  GatewayTransport transport = GatewayTransport::Quic;
  GatewayTier tier = GatewayTier::Tier0;
  UtcSeconds expires_at{};
  std::vector<LeaseSpkiPin> spki_pins;  // Quic: the one pin; otherwise empty
  SecretText nonce;                     // 32 bytes (Quic, Direct) or 16 bytes (Ssh)
  SecretText ticket;                    // empty for Ssh
  SecretText refresh_nonce;             // as long as the nonce
  std::uint64_t refresh_generation = 0;
  std::optional<ssh_tunnel::SshTunnelPlan> ssh_plan;  // Ssh only
};

// Reads and checks a decrypted lease; the first failing check names the error. Pure apart
// from its allocations, and whatever it read is wiped before it returns.
[[nodiscard]] LeaseResult<GatewayLease> parse_gateway_lease(
    std::string_view text, std::chrono::system_clock::time_point now);
// The same at the process clock's wall time.
[[nodiscard]] LeaseResult<GatewayLease> parse_gateway_lease_now(std::string_view text);

}  // namespace zarn::play
