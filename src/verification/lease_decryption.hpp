#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/secret_text.hpp"
#include "verification/verification_failure.hpp"

namespace zarn::play {

// The info of the lease key's derivation, shared with the web service.
inline constexpr std::string_view LEASE_KEY_CONTEXT = "zarn-lease-key-v1/hkdf";
static_assert(LEASE_KEY_CONTEXT.size() == 22);

inline constexpr std::uint8_t ENCRYPTED_LEASE_VERSION = 1;
inline constexpr std::size_t MIN_ENCRYPTED_LEASE_BYTES = 62;
inline constexpr std::size_t MAX_ENCRYPTED_LEASE_BYTES = 4157;
inline constexpr std::size_t MAX_LEASE_PLAINTEXT_BYTES = 4096;

// The lease JSON text of an encrypted lease: version 1, the sender's X25519 key, the AES-GCM
// nonce, the ciphertext and its tag, in unpadded URL-safe Base64. Every failure is the same
// one, whatever step it was; the intermediate keys and buffers are wiped either way.
[[nodiscard]] VerificationResult<SecretText> decrypt_gateway_lease(
    std::string_view encrypted, std::span<const std::uint8_t, 32> session_secret);

}  // namespace zarn::play
