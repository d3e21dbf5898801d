#pragma once

// What a gateway lease needs of the crypto library: the X25519 key agreement (RFC 7748), the
// HKDF-SHA-256 key derivation (RFC 5869) and AES-256-GCM (NIST SP 800-38D).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/secret_bytes.hpp"

namespace zarn::platform {

inline constexpr std::size_t X25519_KEY_BYTES = 32;
inline constexpr std::size_t AES_GCM_NONCE_BYTES = 12;
inline constexpr std::size_t AES_GCM_TAG_BYTES = 16;

using X25519PublicKey = std::array<std::uint8_t, X25519_KEY_BYTES>;
using X25519Secret = SecretBytes<X25519_KEY_BYTES>;
using AesKey = SecretBytes<32>;

// X25519(secret, 9); the secret is clamped as the RFC says.
std::optional<X25519PublicKey> x25519_public_key(std::span<const std::uint8_t, 32> secret);

// X25519(secret, peer). Nothing when the library refuses the peer's key or the result is all
// zeros (a peer key of small order).
std::optional<X25519Secret> x25519_shared_secret(std::span<const std::uint8_t, 32> secret,
                                                 std::span<const std::uint8_t, 32> peer);

// HKDF-SHA-256 filling `out`; an empty salt is the RFC's default salt. False on failure, and
// `out` is then zeroed.
[[nodiscard]] bool hkdf_sha256(std::span<const std::uint8_t> salt,
                               std::span<const std::uint8_t> input_key,
                               std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// Decrypts `ciphertext` into `plaintext` (of the same size) when `tag` matches. False on a
// mismatch or failure, and `plaintext` is then zeroed.
[[nodiscard]] bool aes256_gcm_open(std::span<const std::uint8_t, 32> key,
                                   std::span<const std::uint8_t, AES_GCM_NONCE_BYTES> nonce,
                                   std::span<const std::uint8_t> associated_data,
                                   std::span<const std::uint8_t> ciphertext,
                                   std::span<const std::uint8_t, AES_GCM_TAG_BYTES> tag,
                                   std::span<std::uint8_t> plaintext);

// Encrypts `plaintext` into `ciphertext` (of the same size) and writes the tag. False on
// failure.
[[nodiscard]] bool aes256_gcm_seal(std::span<const std::uint8_t, 32> key,
                                   std::span<const std::uint8_t, AES_GCM_NONCE_BYTES> nonce,
                                   std::span<const std::uint8_t> associated_data,
                                   std::span<const std::uint8_t> plaintext,
                                   std::span<std::uint8_t> ciphertext,
                                   std::span<std::uint8_t, AES_GCM_TAG_BYTES> tag);

}  // namespace zarn::platform
