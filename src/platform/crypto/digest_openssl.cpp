#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "platform/crypto/digest.hpp"

namespace zarn::digest {
namespace {

// Fetched once: a digest set up from the legacy constants looks its implementation up again
// each time, which costs more than hashing a small file.
const EVP_MD* method(Algorithm algorithm) {
  static EVP_MD* const SHA1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const SHA256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const EVP_MD* fetched = algorithm == Algorithm::Sha1 ? SHA1 : SHA256;
  if (fetched != nullptr) return fetched;
  return algorithm == Algorithm::Sha1 ? EVP_sha1() : EVP_sha256();
}

// A digest context that cannot be set up means the crypto library itself is broken; there is
// nothing sensible to go on with.
[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "digest: %s failed\n", what);
  std::abort();
}

}  // namespace

struct Hasher::Impl {
  Algorithm algorithm;
  EVP_MD_CTX* ctx = nullptr;
  bool started = false;  // a finished digest starts over only when it is used again

  explicit Impl(Algorithm a) : algorithm(a), ctx(EVP_MD_CTX_new()) {
    if (ctx == nullptr) broken("EVP_MD_CTX_new");
    start();
  }
  ~Impl() { EVP_MD_CTX_free(ctx); }
  void start() {
    if (started) return;
    if (EVP_DigestInit_ex(ctx, method(algorithm), nullptr) != 1) broken("EVP_DigestInit_ex");
    started = true;
  }
};

Hasher::Hasher(Algorithm algorithm) : impl_(std::make_unique<Impl>(algorithm)) {}
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(const void* data, std::size_t size) {
  if (size == 0) return;
  impl_->start();
  if (EVP_DigestUpdate(impl_->ctx, data, size) != 1) broken("EVP_DigestUpdate");
}

std::vector<std::uint8_t> Hasher::finish() {
  impl_->start();
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &length) != 1) broken("EVP_DigestFinal_ex");
  out.resize(length);
  impl_->started = false;
  return out;
}

std::string Hasher::finish_hex() { return to_hex(finish()); }

Sha1Bytes Hasher::finish_sha1() {
  if (impl_->algorithm != Algorithm::Sha1) broken("finish_sha1 of another algorithm");
  impl_->start();
  Sha1Bytes out{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &length) != 1 || length != out.size())
    broken("EVP_DigestFinal_ex");
  impl_->started = false;
  return out;
}

namespace {
constexpr char DIGITS[] = "0123456789abcdef";
}  // namespace

std::array<char, 40> hex_digits(const Sha1Bytes& bytes) {
  std::array<char, 40> hex{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    hex[2 * i] = DIGITS[bytes[i] >> 4];
    hex[2 * i + 1] = DIGITS[bytes[i] & 0xF];
  }
  return hex;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    hex.push_back(DIGITS[b >> 4]);
    hex.push_back(DIGITS[b & 0xF]);
  }
  return hex;
}

std::string sha1_hex(std::string_view data) {
  Hasher h(Algorithm::Sha1);
  h.update(data);
  return h.finish_hex();
}

std::string sha256_hex(std::string_view data) {
  Hasher h(Algorithm::Sha256);
  h.update(data);
  return h.finish_hex();
}

}  // namespace zarn::digest
