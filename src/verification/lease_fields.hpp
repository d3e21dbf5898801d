#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "common/secret_text.hpp"
#include "verification/gateway_lease_error.hpp"

// The field rules of a gateway lease. Each is pure and either passes or names the lease error
// to raise.
namespace zarn::play {

template <class T>
using LeaseResult = std::expected<T, GatewayLeaseError>;
using LeaseCheck = LeaseResult<void>;

using UtcSeconds = std::chrono::sys_seconds;

inline constexpr std::size_t MAX_IDENTIFIER_BYTES = 128;
inline constexpr std::size_t MAX_SHORT_IDENTIFIER_BYTES = 64;
// 9999-12-31 23:59:59 UTC.
inline constexpr std::uint64_t LATEST_LEASE_TIMESTAMP = 253402300799;

// 1 to 128 ASCII letters, digits, `-`, `.`, `:`, `@` and `_`, first and last a letter or digit.
[[nodiscard]] LeaseCheck is_valid_identifier(std::string_view text);
// An identifier of at most 64 bytes without `:` or `@`.
[[nodiscard]] LeaseCheck is_valid_short_identifier(std::string_view text);

// Refuses the unspecified, private, shared, loopback, link-local, documentation, benchmarking,
// multicast and reserved ranges; stricter than the public test of SSH credentials.
[[nodiscard]] LeaseCheck is_public_ipv4(const std::array<std::uint8_t, 4>& address);

// Exactly the eight game ports, in any order.
[[nodiscard]] LeaseCheck has_expected_game_ports(std::span<const std::uint16_t> ports);

[[nodiscard]] LeaseResult<UtcSeconds> unix_to_datetime(std::uint64_t unix_seconds);

// Not yet expired, issued at most 5 s ahead of and at most 120 s before `now`, and living
// 1 to 120 s.
[[nodiscard]] LeaseCheck check_lease_window(UtcSeconds issued_at, UtcSeconds expires_at,
                                            std::chrono::system_clock::time_point now);

// Unpadded URL-safe Base64 of 1 to `max_bytes` bytes in its one canonical spelling, else
// `error`. The bytes are wiped when dropped.
[[nodiscard]] LeaseResult<SecretText> decode_base64_exact(std::string_view text,
                                                          std::size_t max_bytes,
                                                          GatewayLeaseError error);
// The same for exactly 16 or exactly 32 bytes.
[[nodiscard]] LeaseResult<SecretText> decode_base64_16(std::string_view text,
                                                       GatewayLeaseError error);
[[nodiscard]] LeaseResult<SecretText> decode_base64_32(std::string_view text,
                                                       GatewayLeaseError error);

}  // namespace zarn::play
