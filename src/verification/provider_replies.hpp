#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "verification/verification_failure.hpp"

// The strict checks applied to what the verification provider answers.
namespace zarn::play {

inline constexpr std::size_t MAX_ENCRYPTED_LEASE_CHARS = 5544;
// Seconds that a provider's expiry may lie beyond now plus the caller's allowance.
inline constexpr std::uint64_t LEASE_EXPIRY_MARGIN_SECONDS = 90;

// The wall clock of the process clock in whole Unix seconds.
[[nodiscard]] VerificationResult<std::uint64_t> unix_now();

// The provider's expiry of an encrypted lease of `encrypted_length` characters, in Unix
// seconds: later than `now` and at most now + allowance + 90 s.
[[nodiscard]] VerificationResult<std::uint64_t> check_lease_expiration(std::size_t encrypted_length,
                                                                       std::string_view expiry,
                                                                       std::uint64_t now,
                                                                       std::uint64_t allowance);

// A UTC or offset date-time such as 2030-01-01T00:00:00.5+01:00, in Unix seconds (never
// negative); a fraction is read past.
[[nodiscard]] VerificationResult<std::int64_t> parse_iso8601(std::string_view text);

// The decimal value of `width` ASCII digits at `offset`; nothing when the field is cut short
// or holds anything but digits.
std::optional<std::uint32_t> parse_fixed_digits(std::string_view text, std::size_t offset,
                                                std::size_t width);

// 1 to `max_bytes` printable ASCII characters without a space.
[[nodiscard]] VerificationResult<void> check_provider_identifier(std::string_view text,
                                                                 std::size_t max_bytes);

}  // namespace zarn::play
