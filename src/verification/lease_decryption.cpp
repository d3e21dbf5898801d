#include "verification/lease_decryption.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/unicode_text.hpp"
#include "platform/crypto/lease_crypto.hpp"
#include "verification/provider_replies.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::play {
namespace {

constexpr std::size_t KEY_OFFSET = 1;
constexpr std::size_t NONCE_OFFSET = KEY_OFFSET + platform::X25519_KEY_BYTES;
constexpr std::size_t CIPHERTEXT_OFFSET = NONCE_OFFSET + platform::AES_GCM_NONCE_BYTES;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// K = HKDF-SHA-256(salt = sender key || own key, S, the context label).
std::optional<platform::AesKey> lease_key(std::span<const std::uint8_t, 32> session_secret,
                                          std::span<const std::uint8_t, 32> sender_key) {
  auto shared = platform::x25519_shared_secret(session_secret, sender_key);
  auto own_key = platform::x25519_public_key(session_secret);
  if (!shared || !own_key) return std::nullopt;
  std::array<std::uint8_t, 64> salt{};
  std::ranges::copy(sender_key, salt.begin());
  std::ranges::copy(*own_key, salt.begin() + 32);
  platform::AesKey key;
  if (!platform::hkdf_sha256(salt, shared->span(), bytes_of(LEASE_KEY_CONTEXT), key.span()))
    return std::nullopt;
  return key;
}

std::optional<SecretText> open_lease(std::span<const std::uint8_t> sealed,
                                     std::span<const std::uint8_t, 32> session_secret) {
  if (sealed.size() < MIN_ENCRYPTED_LEASE_BYTES || sealed.size() > MAX_ENCRYPTED_LEASE_BYTES ||
      sealed[0] != ENCRYPTED_LEASE_VERSION) {
    return std::nullopt;
  }
  auto key = lease_key(session_secret, sealed.subspan<KEY_OFFSET, platform::X25519_KEY_BYTES>());
  if (!key) return std::nullopt;
  const std::size_t ciphertext_size =
      sealed.size() - CIPHERTEXT_OFFSET - platform::AES_GCM_TAG_BYTES;
  std::string plaintext(ciphertext_size, '\0');
  const bool opened = platform::aes256_gcm_open(
      key->span(), sealed.subspan<NONCE_OFFSET, platform::AES_GCM_NONCE_BYTES>(),
      sealed.first(NONCE_OFFSET), sealed.subspan(CIPHERTEXT_OFFSET, ciphertext_size),
      sealed.last<platform::AES_GCM_TAG_BYTES>(),
      std::span(reinterpret_cast<std::uint8_t*>(plaintext.data()), plaintext.size()));
  if (!opened || plaintext.size() > MAX_LEASE_PLAINTEXT_BYTES || !text::is_valid_utf8(plaintext)) {
    wipe_string(plaintext);
    return std::nullopt;
  }
  SecretText lease = SecretText::take(plaintext);
  wipe_string(plaintext);
  return lease;
}

}  // namespace

VerificationResult<SecretText> decrypt_gateway_lease(
    std::string_view encrypted, std::span<const std::uint8_t, 32> session_secret) {
  auto invalid = [] {
    return verification_failure(INVALID_ENCRYPTED_LEASE, FAILURE_KIND_MALFORMED_PROVIDER_DATA);
  };
  if (encrypted.empty() || encrypted.size() > MAX_ENCRYPTED_LEASE_CHARS) return invalid();
  auto sealed = decode_base64_strict(encrypted);
  if (!sealed) return invalid();
  auto lease = open_lease(bytes_of(sealed->reveal()), session_secret);
  if (!lease) return invalid();
  return std::move(*lease);
}

}  // namespace zarn::play
