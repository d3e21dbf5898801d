#pragma once

// What the game tunnel needs of the crypto library besides digests: the facts of a gateway
// certificate, Ed25519 signing from a seed and the system's secure random source.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zarn::platform {

struct CertificateFacts {
  std::int64_t not_before = 0;  // Unix seconds
  std::int64_t not_after = 0;
  // The SubjectPublicKeyInfo exactly as the certificate encodes it (DER, tag and length too).
  std::vector<std::uint8_t> spki_der;
};

// Nothing when `der` is not exactly one parsable X.509 certificate.
std::optional<CertificateFacts> read_certificate(std::span<const std::uint8_t> der);

// An Ed25519 key pair derived from a 32-byte seed (RFC 8032). Its private bytes are wiped when
// it is destroyed.
class Ed25519Key {
 public:
  static std::optional<Ed25519Key> from_seed(std::span<const std::uint8_t, 32> seed);
  Ed25519Key(Ed25519Key&& other) noexcept;
  Ed25519Key& operator=(Ed25519Key&& other) noexcept;
  ~Ed25519Key();

  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
  // Pure Ed25519: no pre-hash, no context.
  std::optional<std::array<std::uint8_t, 64>> sign(std::span<const std::uint8_t> message) const;

 private:
  explicit Ed25519Key(void* key) : key_(key) {}
  void* key_ = nullptr;  // EVP_PKEY
  std::array<std::uint8_t, 32> public_key_{};
};

// False when the source failed; `out` is then zeroed.
[[nodiscard]] bool secure_random(std::span<std::uint8_t> out);

}  // namespace zarn::platform
