// Known answers of the primitives behind the encrypted gateway lease and the launcher proof:
// X25519 from RFC 7748, HKDF-SHA-256 from RFC 5869, AES-256-GCM from the GCM specification's
// test cases 13 to 16, Ed25519 from RFC 8032.
#include "platform/crypto/lease_crypto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/tunnel_crypto.hpp"

namespace zarn::platform {
namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view text) {
  auto bytes = hex(text);
  EXPECT_EQ(bytes.size(), N);
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

template <class Bytes>
std::vector<std::uint8_t> as_vector(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(X25519, Rfc7748KeyAgreementOfAliceAndBob) {
  const auto alice =
      hex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob =
      hex_array<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  auto alice_public = x25519_public_key(alice);
  auto bob_public = x25519_public_key(bob);
  ASSERT_TRUE(alice_public && bob_public);
  EXPECT_EQ(as_vector(*alice_public),
            hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(as_vector(*bob_public),
            hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  const auto shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  auto at_alice = x25519_shared_secret(alice, *bob_public);
  auto at_bob = x25519_shared_secret(bob, *alice_public);
  ASSERT_TRUE(at_alice && at_bob);
  EXPECT_EQ(as_vector(at_alice->span()), shared);
  EXPECT_EQ(as_vector(at_bob->span()), shared);
}

TEST(X25519, Rfc7748FunctionVectorClampsTheScalar) {
  // The scalar's low and high bits are set wrongly on purpose: the function must clamp them.
  const auto scalar =
      hex_array<32>("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  const auto u = hex_array<32>("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
  auto out = x25519_shared_secret(scalar, u);
  ASSERT_TRUE(out);
  EXPECT_EQ(as_vector(out->span()),
            hex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));
}

TEST(X25519, PeerKeyOfSmallOrderGivesNoSecret) {
  const auto secret =
      hex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  std::array<std::uint8_t, 32> zero{};
  std::array<std::uint8_t, 32> one{};
  one[0] = 1;
  EXPECT_FALSE(x25519_shared_secret(secret, zero));
  EXPECT_FALSE(x25519_shared_secret(secret, one));
}

TEST(HkdfSha256, Rfc5869TestCases) {
  struct Case {
    std::vector<std::uint8_t> ikm, salt, info;
    std::string okm;
  };
  std::vector<std::uint8_t> long_ikm, long_salt, long_info;
  for (int i = 0x00; i < 0x50; ++i) long_ikm.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0x60; i < 0xb0; ++i) long_salt.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0xb0; i < 0x100; ++i) long_info.push_back(static_cast<std::uint8_t>(i));
  const std::vector<std::uint8_t> ikm(22, 0x0b);
  const std::vector<Case> cases{
      {ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {long_ikm, long_salt, long_info,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e5"
       "90e09"
       "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {ikm,
       {},
       {},
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::uint8_t> out(hex(cases[i].okm).size());
    ASSERT_TRUE(hkdf_sha256(cases[i].salt, cases[i].ikm, cases[i].info, out)) << "case " << i + 1;
    EXPECT_EQ(out, hex(cases[i].okm)) << "case " << i + 1;
  }
}

struct GcmCase {
  const char* name;
  std::string key, iv, plaintext, aad, ciphertext, tag;
};

const std::string GCM_KEY = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const std::string GCM_IV = "cafebabefacedbaddecaf888";
const std::string GCM_PLAINTEXT =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
    "25"
    "b16aedf5aa0de657ba637b391aafd255";
const std::string GCM_CIPHERTEXT =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10568288"
    "38"
    "c5f61e6393ba7a0abcc9f662898015ad";

const std::vector<GcmCase> GCM_CASES{
    {"13", std::string(64, '0'), std::string(24, '0'), "", "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14", std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15", GCM_KEY, GCM_IV, GCM_PLAINTEXT, "", GCM_CIPHERTEXT, "b094dac5d93471bdec1a502270e3cc6c"},
    {"16", GCM_KEY, GCM_IV, GCM_PLAINTEXT.substr(0, 120),
     "feedfacedeadbeeffeedfacedeadbeefabaddad2", GCM_CIPHERTEXT.substr(0, 120),
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(Aes256Gcm, SealGivesTheKnownCiphertextAndTag) {
  for (const auto& c : GCM_CASES) {
    const auto key = hex_array<32>(c.key);
    const auto iv = hex_array<12>(c.iv);
    const auto plaintext = hex(c.plaintext);
    std::vector<std::uint8_t> ciphertext(plaintext.size());
    std::array<std::uint8_t, 16> tag{};
    ASSERT_TRUE(aes256_gcm_seal(key, iv, hex(c.aad), plaintext, ciphertext, tag)) << c.name;
    EXPECT_EQ(ciphertext, hex(c.ciphertext)) << c.name;
    EXPECT_EQ(as_vector(tag), hex(c.tag)) << c.name;
  }
}

TEST(Aes256Gcm, OpenGivesThePlaintextOnlyWhileEveryInputIsIntact) {
  for (const auto& c : GCM_CASES) {
    const auto key = hex_array<32>(c.key);
    const auto iv = hex_array<12>(c.iv);
    const auto aad = hex(c.aad);
    const auto ciphertext = hex(c.ciphertext);
    const auto tag = hex_array<16>(c.tag);
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    ASSERT_TRUE(aes256_gcm_open(key, iv, aad, ciphertext, tag, plaintext)) << c.name;
    EXPECT_EQ(plaintext, hex(c.plaintext)) << c.name;

    auto bad_tag = tag;
    bad_tag[15] ^= 1;
    EXPECT_FALSE(aes256_gcm_open(key, iv, aad, ciphertext, bad_tag, plaintext)) << c.name;
    auto bad_iv = iv;
    bad_iv[0] ^= 0x80;
    EXPECT_FALSE(aes256_gcm_open(key, bad_iv, aad, ciphertext, tag, plaintext)) << c.name;
    auto other_aad = aad;
    other_aad.push_back(0);
    EXPECT_FALSE(aes256_gcm_open(key, iv, other_aad, ciphertext, tag, plaintext)) << c.name;
    if (!ciphertext.empty()) {
      auto bad_ciphertext = ciphertext;
      bad_ciphertext.back() ^= 1;
      EXPECT_FALSE(aes256_gcm_open(key, iv, aad, bad_ciphertext, tag, plaintext)) << c.name;
      EXPECT_EQ(plaintext, std::vector<std::uint8_t>(plaintext.size(), 0))
          << c.name << ": nothing of a refused plaintext is left";
    }
  }
}

TEST(Ed25519, Rfc8032TestVectorsOneToThree) {
  struct Case {
    std::string seed, public_key, message, signature;
  };
  const std::vector<Case> cases{
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf"
       "9b46b"
       "d25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f"
       "11d8c"
       "387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984"
       "dc659"
       "4a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto seed = hex_array<32>(cases[i].seed);
    auto key = Ed25519Key::from_seed(seed);
    ASSERT_TRUE(key) << "test " << i + 1;
    EXPECT_EQ(as_vector(key->public_key()), hex(cases[i].public_key)) << "test " << i + 1;
    auto signature = key->sign(hex(cases[i].message));
    ASSERT_TRUE(signature) << "test " << i + 1;
    EXPECT_EQ(as_vector(*signature), hex(cases[i].signature)) << "test " << i + 1;
  }
}

}  // namespace
}  // namespace zarn::platform
