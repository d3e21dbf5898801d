#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::digest {

enum class Algorithm { Sha1, Sha256 };

// A SHA-1 digest as its bytes.
using Sha1Bytes = std::array<std::uint8_t, 20>;

// An incremental message digest. The library behind it is reached only from digest_openssl.cpp.
class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view data) { update(data.data(), data.size()); }

  // Ends the digest; the hasher starts over afterwards.
  std::vector<std::uint8_t> finish();
  // The digest as lower-case hexadecimal digits.
  std::string finish_hex();
  // The digest of a SHA-1 hasher into bytes of the caller's: a check of many small files ends a
  // digest for each, and an allocation for each would cost about as much as hashing it.
  Sha1Bytes finish_sha1();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string to_hex(const std::vector<std::uint8_t>& bytes);
// The 40 lower-case hexadecimal digits of a SHA-1 digest.
std::array<char, 40> hex_digits(const Sha1Bytes& bytes);

std::string sha1_hex(std::string_view data);
std::string sha256_hex(std::string_view data);

}  // namespace zarn::digest
