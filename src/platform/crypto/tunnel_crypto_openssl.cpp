#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/crypto/tunnel_crypto.hpp"

namespace zarn::platform {
namespace {

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> unix_seconds(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
  const std::int64_t days = days_from_civil(
      tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
  return days * 86400 + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
}

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

}  // namespace

std::optional<CertificateFacts> read_certificate(std::span<const std::uint8_t> der) {
  if (der.empty()) return std::nullopt;
  const unsigned char* cursor = der.data();
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!cert || cursor != der.data() + der.size()) return std::nullopt;
  CertificateFacts facts;
  auto not_before = unix_seconds(X509_get0_notBefore(cert.get()));
  auto not_after = unix_seconds(X509_get0_notAfter(cert.get()));
  if (!not_before || !not_after) return std::nullopt;
  facts.not_before = *not_before;
  facts.not_after = *not_after;
  unsigned char* spki = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &spki);
  if (length <= 0) return std::nullopt;
  facts.spki_der.assign(spki, spki + length);
  OPENSSL_free(spki);
  return facts;
}

std::optional<Ed25519Key> Ed25519Key::from_seed(std::span<const std::uint8_t, 32> seed) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  if (key == nullptr) return std::nullopt;
  Ed25519Key pair(key);
  std::size_t length = pair.public_key_.size();
  if (EVP_PKEY_get_raw_public_key(key, pair.public_key_.data(), &length) != 1 ||
      length != pair.public_key_.size()) {
    return std::nullopt;
  }
  return pair;
}

Ed25519Key::Ed25519Key(Ed25519Key&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), public_key_(other.public_key_) {}

Ed25519Key& Ed25519Key::operator=(Ed25519Key&& other) noexcept {
  if (this != &other) {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
    key_ = std::exchange(other.key_, nullptr);
    public_key_ = other.public_key_;
  }
  return *this;
}

// OpenSSL clears private key material of a freed key itself.
Ed25519Key::~Ed25519Key() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::optional<std::array<std::uint8_t, 64>> Ed25519Key::sign(
    std::span<const std::uint8_t> message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return std::nullopt;
  std::array<std::uint8_t, 64> signature{};
  std::size_t length = signature.size();
  const bool ok =
      EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
      EVP_DigestSign(ctx, signature.data(), &length, message.data(), message.size()) == 1 &&
      length == signature.size();
  EVP_MD_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return signature;
}

bool secure_random(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return true;
  std::ranges::fill(out, 0);
  return false;
}

}  // namespace zarn::platform
