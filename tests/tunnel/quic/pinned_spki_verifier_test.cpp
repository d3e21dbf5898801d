#include "tunnel/quic/pinned_spki_verifier.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tunnel/test_certificate.hpp"

namespace zarn::tunnel {
namespace {

using test::make_test_certificate;
using test::TestCertificate;

constexpr std::int64_t NOW = 1'800'000'000;

std::shared_ptr<const TlsProvider> provider() {
  return std::make_shared<TlsProvider>(TlsProvider{"test", {"ecdsa_secp256r1_sha256"}});
}

std::expected<void, std::string> verify(const std::vector<SpkiPin>& pins,
                                        std::span<const std::uint8_t> cert,
                                        std::int64_t now = NOW) {
  PinnedSpkiVerifier verifier(pins, provider());
  return verifier.verify_server_cert(cert, {}, "10.0.0.1", {}, now);
}

class Verifier : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    current_ = new TestCertificate(make_test_certificate({NOW - 60, NOW + 60}));
    other_ = new TestCertificate(make_test_certificate({NOW - 60, NOW + 60}));
    expired_ = new TestCertificate(make_test_certificate({NOW - 7200, NOW - 3600}));
  }
  static inline TestCertificate* current_ = nullptr;
  static inline TestCertificate* other_ = nullptr;
  static inline TestCertificate* expired_ = nullptr;
};

TEST_F(Verifier, TrustsAPinnedKeyWithinItsValidityWhateverItsNames) {
  EXPECT_TRUE(verify({current_->spki_pin}, current_->der));
  EXPECT_TRUE(verify({other_->spki_pin, current_->spki_pin}, current_->der));  // second pin
  EXPECT_TRUE(verify({other_->spki_pin, expired_->spki_pin, current_->spki_pin}, current_->der));
  auto named = make_test_certificate({NOW - 60, NOW + 60, "unrelated.example"});
  EXPECT_TRUE(verify({named.spki_pin}, named.der));
}

TEST_F(Verifier, RefusesKeysThatNoPinNames) {
  const struct {
    std::vector<SpkiPin> pins;
  } cases[] = {
      {{other_->spki_pin}},
      {{}},
      {{other_->spki_pin, expired_->spki_pin}},
      {{SpkiPin{}}},
  };
  for (const auto& c : cases) {
    auto result = verify(c.pins, current_->der);
    ASSERT_FALSE(result) << c.pins.size();
    EXPECT_EQ(result.error(), PIN_MISMATCH);
  }
  // A pin that differs from the key's digest in its last byte only.
  SpkiPin near = current_->spki_pin;
  near[31] ^= 1;
  EXPECT_EQ(verify({near}, current_->der).error(), PIN_MISMATCH);
}

TEST_F(Verifier, ChecksTheTimeBeforeThePinsBothEndsIncluded) {
  const auto edge = make_test_certificate({NOW - 100, NOW});
  const struct {
    const TestCertificate* cert;
    std::vector<SpkiPin> pins;
    std::int64_t now;
    std::string_view expected;  // empty: verified
  } cases[] = {
      {expired_, {expired_->spki_pin}, NOW, CERT_OUTSIDE_VALIDITY},
      {expired_, {other_->spki_pin}, NOW, CERT_OUTSIDE_VALIDITY},
      {&edge, {edge.spki_pin}, NOW, ""},
      {&edge, {edge.spki_pin}, NOW - 100, ""},
      {&edge, {edge.spki_pin}, NOW + 1, CERT_OUTSIDE_VALIDITY},
      {&edge, {edge.spki_pin}, NOW - 101, CERT_OUTSIDE_VALIDITY},
      {current_, {current_->spki_pin}, -1, TIME_INVALID},
      {current_, {current_->spki_pin}, 253402300800, TIME_INVALID},
  };
  for (const auto& c : cases) {
    auto result = verify(c.pins, c.cert->der, c.now);
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.now << " " << result.error();
    } else {
      ASSERT_FALSE(result) << c.now;
      EXPECT_EQ(result.error(), c.expected) << c.now;
    }
  }
}

TEST_F(Verifier, RefusesAnythingButOneDerCertificate) {
  std::vector<std::uint8_t> trailing = current_->der;
  trailing.push_back(0);
  std::vector<std::uint8_t> cut(current_->der.begin(), current_->der.end() - 1);
  const std::string& pem = current_->certificate_pem;
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {},
      {0x30, 0x82, 0x01},
      {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22, 0x33},
      std::vector<std::uint8_t>(pem.begin(), pem.end()),
      trailing,
      cut,
  };
  for (const auto& input : inputs) {
    auto result = verify({current_->spki_pin}, input);
    ASSERT_FALSE(result) << input.size();
    EXPECT_EQ(result.error(), CERT_MALFORMED) << input.size();
  }
}

TEST_F(Verifier, DebugTextListsPinsBeforeProvider) {
  PinnedSpkiVerifier verifier({SpkiPin{}, current_->spki_pin}, provider());
  const std::string text = fmt_pinned_spki_verifier(verifier);
  EXPECT_EQ(text.rfind("PinnedSpkiVerifier { pins: [" + std::string(64, '0') + ", ", 0), 0u)
      << text;
  EXPECT_LT(text.find("pins:"), text.find("provider:"));
  EXPECT_NE(text.find("provider: TlsProvider { name: \"test\" }"), std::string::npos) << text;
  EXPECT_EQ(verifier.supported_verify_schemes(), std::vector<std::string>{"ecdsa_secp256r1_sha256"});
}

}  // namespace
}  // namespace zarn::tunnel
