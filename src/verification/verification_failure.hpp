#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zarn::play {

// Why a verification step failed: a message for the user and the kind of failure, which the
// play state follows (kind 7 is a cancellation, 4 malformed provider data, 5 an expiry).
struct VerificationFailure {
  std::string message;
  std::uint8_t kind = 0;

  friend bool operator==(const VerificationFailure&, const VerificationFailure&) = default;
};

template <class T>
using VerificationResult = std::expected<T, VerificationFailure>;

inline std::unexpected<VerificationFailure> verification_failure(std::string_view message,
                                                                 std::uint8_t kind) {
  return std::unexpected(VerificationFailure{std::string(message), kind});
}

inline constexpr std::uint8_t FAILURE_KIND_MALFORMED_PROVIDER_DATA = 4;
inline constexpr std::uint8_t FAILURE_KIND_LEASE_EXPIRY = 5;

inline constexpr std::string_view CLOCK_BEFORE_UNIX_EPOCH = "System clock is before the Unix epoch";
inline constexpr std::string_view INVALID_ENCRYPTED_LEASE =
    "Verification provider returned an invalid encrypted lease";
inline constexpr std::string_view INVALID_LEASE_EXPIRATION =
    "Verification lease had an invalid expiration";
inline constexpr std::string_view MALFORMED_TIMESTAMP =
    "Verification provider returned a malformed ISO-8601 timestamp";
inline constexpr std::string_view MALFORMED_IDENTIFIER =
    "Verification provider returned a malformed identifier";

// The failure a provider's failure code stands for.
VerificationFailure provider_failure(std::uint32_t code);

}  // namespace zarn::play
