#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarn::test {

// What a verification provider picks for one encrypted lease. Tests fix them, so a sealed
// lease is the same bytes every run.
struct LeaseSeal {
  std::array<std::uint8_t, 32> sender_secret{};
  std::array<std::uint8_t, 12> nonce{};
  std::uint8_t version = 1;
};

// The decoded encrypted lease (version, sender key, nonce, ciphertext, tag) of `plaintext`
// for the launcher whose X25519 public key is `recipient`, as the provider builds it.
std::string seal_lease_bytes(std::string_view plaintext,
                             std::span<const std::uint8_t, 32> recipient,
                             const LeaseSeal& seal = {});
// The same as the provider sends it: unpadded URL-safe Base64.
std::string seal_lease(std::string_view plaintext, std::span<const std::uint8_t, 32> recipient,
                       const LeaseSeal& seal = {});

}  // namespace zarn::test
