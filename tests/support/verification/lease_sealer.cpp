#include "verification/lease_sealer.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/crypto/lease_crypto.hpp"
#include "verification/lease_decryption.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::test {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string seal_lease_bytes(std::string_view plaintext,
                             std::span<const std::uint8_t, 32> recipient, const LeaseSeal& seal) {
  auto sender = platform::x25519_public_key(seal.sender_secret);
  auto shared = platform::x25519_shared_secret(seal.sender_secret, recipient);
  if (!sender || !shared) throw std::runtime_error("lease sealer: no key agreement");
  std::array<std::uint8_t, 64> salt{};
  std::ranges::copy(*sender, salt.begin());
  std::ranges::copy(recipient, salt.begin() + 32);
  platform::AesKey key;
  if (!platform::hkdf_sha256(salt, shared->span(), bytes_of(play::LEASE_KEY_CONTEXT), key.span()))
    throw std::runtime_error("lease sealer: no key");
  // The version and the sender's key are the associated data.
  std::string out(1, static_cast<char>(seal.version));
  out.append(sender->begin(), sender->end());
  const std::string associated = out;
  out.append(seal.nonce.begin(), seal.nonce.end());
  std::string ciphertext(plaintext.size(), '\0');
  std::array<std::uint8_t, 16> tag{};
  const bool sealed = platform::aes256_gcm_seal(
      key.span(), seal.nonce, bytes_of(associated), bytes_of(plaintext),
      std::span(reinterpret_cast<std::uint8_t*>(ciphertext.data()), ciphertext.size()), tag);
  if (!sealed) throw std::runtime_error("lease sealer: no ciphertext");
  out += ciphertext;
  out.append(tag.begin(), tag.end());
  return out;
}

std::string seal_lease(std::string_view plaintext, std::span<const std::uint8_t, 32> recipient,
                       const LeaseSeal& seal) {
  return play::encode_base64_url(seal_lease_bytes(plaintext, recipient, seal));
}

}  // namespace zarn::test
