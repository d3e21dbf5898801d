#include "verification/lease_decryption.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/lease_crypto.hpp"
#include "verification/gateway_lease.hpp"
#include "verification/lease_fixture.hpp"
#include "verification/lease_sealer.hpp"
#include "verification/provider_replies.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::play {
namespace {

class LeaseDecryption : public ::testing::Test {
 protected:
  LeaseDecryption() {
    for (std::size_t i = 0; i < secret_.size(); ++i)
      secret_[i] = static_cast<std::uint8_t>(0x31 + i);
    for (std::size_t i = 0; i < seal_.sender_secret.size(); ++i)
      seal_.sender_secret[i] = static_cast<std::uint8_t>(0x90 + i);
    for (std::size_t i = 0; i < seal_.nonce.size(); ++i)
      seal_.nonce[i] = static_cast<std::uint8_t>(i);
    public_key_ = *platform::x25519_public_key(secret_);
  }

  std::string seal(std::string_view plaintext) {
    return zarn::test::seal_lease(plaintext, public_key_, seal_);
  }
  std::string sealed_bytes(std::string_view plaintext) {
    return zarn::test::seal_lease_bytes(plaintext, public_key_, seal_);
  }

  void expect_refused(std::string_view encrypted, const std::string& why) {
    auto opened = decrypt_gateway_lease(encrypted, secret_);
    ASSERT_FALSE(opened) << why;
    EXPECT_EQ(opened.error(), (VerificationFailure{std::string(INVALID_ENCRYPTED_LEASE), 4}))
        << why;
  }

  std::array<std::uint8_t, 32> secret_{};
  platform::X25519PublicKey public_key_{};
  zarn::test::LeaseSeal seal_;
};

TEST_F(LeaseDecryption, SealedLeaseOpensToItsText) {
  const std::string text = R"({"lease":"text","é":1})";
  auto opened = decrypt_gateway_lease(seal(text), secret_);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->reveal(), text);
}

TEST_F(LeaseDecryption, ChangingAnyByteOfTheDecodedLeaseFailsTheTag) {
  const std::string bytes = sealed_bytes("{\"short\":true}");
  // Byte 0 is the version, which is refused before the tag is even checked.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    expect_refused(encode_base64_url(changed), "byte " + std::to_string(i));
  }
}

TEST_F(LeaseDecryption, SizesAndShapeOfTheEncryptedText) {
  expect_refused("", "empty");
  expect_refused(std::string(5545, 'A'), "5545 characters");
  // 61 decoded bytes: version, key, nonce and tag with no ciphertext at all.
  const std::string empty_plaintext = sealed_bytes("");
  ASSERT_EQ(empty_plaintext.size(), 61u);
  expect_refused(encode_base64_url(empty_plaintext), "61 bytes");
  const std::string one_byte = sealed_bytes("x");
  ASSERT_EQ(one_byte.size(), 62u);
  EXPECT_TRUE(decrypt_gateway_lease(encode_base64_url(one_byte), secret_)) << "62 bytes";

  const std::string largest(4096, 'x');
  const std::string sealed_largest = seal(largest);
  ASSERT_LE(sealed_largest.size(), 5544u);
  auto opened_largest = decrypt_gateway_lease(sealed_largest, secret_);
  ASSERT_TRUE(opened_largest) << "4096 bytes of plaintext";
  EXPECT_TRUE(opened_largest->reveal() == largest);
  expect_refused(seal(largest + "x"), "4097 bytes of plaintext");

  std::string padded = seal("{\"a\":1}");
  expect_refused(padded + "=", "padding");
  std::string standard = padded;
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  if (standard != padded) expect_refused(standard, "standard alphabet");
}

TEST_F(LeaseDecryption, VersionKeysAndPlaintextMustAllFit) {
  seal_.version = 2;
  expect_refused(seal("{}"), "version 2");
  seal_.version = 1;

  std::array<std::uint8_t, 32> other_secret = secret_;
  other_secret[5] ^= 0x40;
  EXPECT_FALSE(decrypt_gateway_lease(seal("{}"), other_secret)) << "another session's key";

  // A sender key of small order makes the shared secret zero.
  std::string bytes = sealed_bytes("{}");
  std::fill(bytes.begin() + 1, bytes.begin() + 33, '\0');
  expect_refused(encode_base64_url(bytes), "zero sender key");

  expect_refused(seal("\xff\xfe lease"), "not UTF-8");
  expect_refused(seal("\xed\xa0\x80"), "a surrogate");
}

TEST_F(LeaseDecryption, ReplyCheckedInTheOrderOfUse) {
  Json wire = test::quic_lease();
  const std::string encrypted = seal(wire.dump());
  auto expiry = check_lease_expiration(encrypted.size(), "2030-03-17T17:47:40Z", test::NOW, 30);
  ASSERT_TRUE(expiry);
  EXPECT_EQ(*expiry, static_cast<std::uint64_t>(test::NOW + 60));
  auto text = decrypt_gateway_lease(encrypted, secret_);
  ASSERT_TRUE(text);
  auto lease = parse_gateway_lease(text->reveal(), test::now_point());
  ASSERT_TRUE(lease);
  EXPECT_EQ(static_cast<std::uint64_t>(lease->expires_at.time_since_epoch().count()), *expiry);
  EXPECT_EQ(lease->ticket.reveal(), "ticket-bytes-opaque");
}

}  // namespace
}  // namespace zarn::play
