#include "access_grants/ssh_field_checks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"

namespace zarn::ssh_tunnel {
namespace {

using namespace std::chrono_literals;

const std::string KEY_BEGIN = "-----BEGIN OPENSSH PRIVATE KEY-----";
const std::string KEY_END = "-----END OPENSSH PRIVATE KEY-----";
const std::string CERT_TYPE = "ssh-ed25519-cert-v01@openssh.com";

struct Ipv4Case {
  std::string text;
  std::optional<Ipv4Address> literal;  // none: not a literal
  bool is_public = false;
};

TEST(Ipv4Fields, LiteralsAndPublicRanges) {
  const std::vector<Ipv4Case> cases = {
      {"203.0.113.7", Ipv4Address{203, 0, 113, 7}, true},
      {"0.1.2.3", Ipv4Address{0, 1, 2, 3}, true},
      {"100.64.0.1", Ipv4Address{100, 64, 0, 1}, true},
      {"240.0.0.1", Ipv4Address{240, 0, 0, 1}, true},
      {"172.15.255.255", Ipv4Address{172, 15, 255, 255}, true},
      {"172.32.0.1", Ipv4Address{172, 32, 0, 1}, true},
      {"172.16.0.0", Ipv4Address{172, 16, 0, 0}, false},
      {"172.31.255.255", Ipv4Address{172, 31, 255, 255}, false},
      {"224.0.0.1", Ipv4Address{224, 0, 0, 1}, false},
      {"239.255.255.255", Ipv4Address{239, 255, 255, 255}, false},
      {"0.0.0.0", Ipv4Address{0, 0, 0, 0}, false},
      {"255.255.255.255", Ipv4Address{255, 255, 255, 255}, false},
      {"127.1.2.3", Ipv4Address{127, 1, 2, 3}, false},
      {"10.0.0.5", Ipv4Address{10, 0, 0, 5}, false},
      {"192.168.1.1", Ipv4Address{192, 168, 1, 1}, false},
      {"169.254.3.4", Ipv4Address{169, 254, 3, 4}, false},
      {"203.0.113.07", std::nullopt},
      {"203.0.113", std::nullopt},
      {"203.0.113.7.1", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {" 203.0.113.7", std::nullopt},
      {"1..2.3", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {"", std::nullopt},
      {"0001.2.3.4", std::nullopt},
  };
  for (const auto& c : cases) {
    auto literal = parse_ipv4_literal_field(c.text, "gatewayHost");
    auto public_ip = parse_public_ipv4_field(c.text, "gameAccess.host");
    if (!c.literal) {
      ASSERT_FALSE(literal) << c.text;
      EXPECT_EQ(literal.error(), "SSH tunnel gatewayHost was not a literal IPv4 address") << c.text;
      EXPECT_EQ(public_ip.error(), "SSH tunnel gameAccess.host was not a literal IPv4 address");
      continue;
    }
    ASSERT_TRUE(literal) << c.text;
    EXPECT_EQ(*literal, *c.literal) << c.text;
    if (c.is_public) {
      EXPECT_TRUE(public_ip) << c.text;
    } else {
      ASSERT_FALSE(public_ip) << c.text;
      EXPECT_EQ(public_ip.error(), "gameAccess.host was not a public IPv4 address") << c.text;
    }
  }
}

TEST(RequireGrantText, KeepsTheTextAsItCameAndRefusesBlanks) {
  auto kept = require_grant_text(SecretText(" 203.0.113.7"), "gatewayHost");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->reveal(), " 203.0.113.7");
  for (std::optional<SecretText> missing :
       {std::optional<SecretText>(), std::optional<SecretText>(SecretText("")),
        std::optional<SecretText>(SecretText(" \t\r\n\u3000\u00a0"))}) {
    auto refused = require_grant_text(std::move(missing), "hostKey");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "SSH tunnel response omitted hostKey");
  }
}

TEST(SshUsername, LengthAndCharacters) {
  EXPECT_TRUE(validate_ssh_username(std::string(64, 'a')));
  EXPECT_TRUE(validate_ssh_username("Zarn_user-01"));
  for (std::string bad : {std::string(65, 'a'), std::string(""), std::string("first.last"),
                          std::string("caf\xc3\xa9"), std::string(" name")}) {
    auto refused = validate_ssh_username(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "SSH tunnel username was invalid");
  }
}

TEST(SshHostKey, TrimsAndAcceptsOneEd25519Key) {
  struct Case {
    std::string text;
    std::optional<std::string> kept;  // none: refused
    std::string error;
  };
  const std::string form = "SSH tunnel hostKey must be one ssh-ed25519 public key";
  const std::vector<Case> cases = {
      {"ssh-ed25519 AAAAC3Nz\n", "ssh-ed25519 AAAAC3Nz", ""},
      {"\u3000 ssh-ed25519\tAAAAC3Nz ", "ssh-ed25519\tAAAAC3Nz", ""},
      {"ssh-ed25519  AAAAx", "ssh-ed25519  AAAAx", ""},
      {"ssh-ed25519 AAAAC3Nz gateway@zarn", std::nullopt, form},
      {"ssh-ed25519 AAAAC3Nz\nssh-ed25519 AAAAother", std::nullopt,
       "SSH tunnel hostKey contained multiple lines"},
      {"ssh-ed25519 AAAAC3Nz\rx", std::nullopt, "SSH tunnel hostKey contained multiple lines"},
      {"ssh-rsa AAAAB3Nz", std::nullopt, form},
      {"ssh-ed25519 BBBB", std::nullopt, form},
      {"ssh-ed25519", std::nullopt, form},
  };
  for (const auto& c : cases) {
    auto result = validate_ssh_host_key(c.text);
    if (c.kept) {
      ASSERT_TRUE(result) << c.text;
      EXPECT_EQ(result->reveal(), *c.kept);
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error(), c.error) << c.text;
    }
  }
}

TEST(SshPrivateKey, MarkersAndSizeLimit) {
  const std::string markers_only = KEY_BEGIN + "\n" + KEY_END;
  EXPECT_TRUE(validate_ssh_private_key(markers_only));
  EXPECT_TRUE(validate_ssh_private_key("\n  " + markers_only + "\r\n\u2028"));
  std::string body(32768 - KEY_BEGIN.size() - KEY_END.size() - 2, 'A');
  std::string exact = KEY_BEGIN + "\n" + body + "\n" + KEY_END;
  ASSERT_EQ(exact.size(), 32768u);
  EXPECT_TRUE(validate_ssh_private_key(exact));
  for (std::string bad : {exact + "\n", std::string("x") + markers_only,
                          KEY_BEGIN + "\n" + "-----END RSA PRIVATE KEY-----",
                          std::string("-----BEGIN RSA PRIVATE KEY-----\n") + KEY_END}) {
    auto refused = validate_ssh_private_key(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "SSH tunnel privateKey was not an OpenSSH private key");
  }
}

TEST(SshCertificate, PrefixLineAndSize) {
  EXPECT_TRUE(validate_ssh_certificate(CERT_TYPE + " AAAAC3Nz"));
  EXPECT_TRUE(validate_ssh_certificate("  " + CERT_TYPE + " AAAAC3\rNz user\n"));
  std::string large = CERT_TYPE + " AAAA" + std::string(32768 - CERT_TYPE.size() - 5, 'x');
  EXPECT_TRUE(validate_ssh_certificate(large));
  for (std::string bad : {CERT_TYPE + "  AAAAC3Nz", CERT_TYPE + " AAAAC3\nNz", std::string(""),
                          std::string("ssh-ed25519 AAAAC3Nz"), large + "x"}) {
    auto refused = validate_ssh_certificate(bad);
    ASSERT_FALSE(refused) << bad.substr(0, 60);
    EXPECT_EQ(refused.error(), "SSH tunnel certificate was invalid");
  }
}

class LifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override { set_clock_for_tests(clock_); }
  void TearDown() override { set_clock_for_tests(nullptr); }
  std::uint64_t now() const { return static_cast<std::uint64_t>(clock_->unix_seconds()); }
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(LifetimeTest, BothEndsOfTheWindowAreIncluded) {
  ASSERT_EQ(ssh_unix_now().value(), now());
  for (std::uint64_t ok : {now() + 5, now() + 86400, now() + 600})
    EXPECT_TRUE(check_ssh_credentials_lifetime(ok)) << ok - now();
  for (std::uint64_t bad : {now() + 4, now() + 86401, now(), std::uint64_t{0},
                            std::numeric_limits<std::uint64_t>::max()}) {
    auto refused = check_ssh_credentials_lifetime(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "SSH tunnel credentials were expired or had an invalid lifetime");
  }
  // The window moves with the clock.
  const std::uint64_t edge = now() + 5;
  clock_->advance(1s);
  EXPECT_FALSE(check_ssh_credentials_lifetime(edge));
}

// A wall clock set before 1970.
class BeforeEpochClock : public ManualClock {
 public:
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::time_point(-1s);
  }
};

TEST(Lifetime, AClockBeforeTheEpochFailsEveryCheck) {
  set_clock_for_tests(std::make_shared<BeforeEpochClock>());
  EXPECT_EQ(ssh_unix_now().error(), "System clock is before the Unix epoch");
  EXPECT_EQ(check_ssh_credentials_lifetime(100).error(), "System clock is before the Unix epoch");
  set_clock_for_tests(nullptr);
}

}  // namespace
}  // namespace zarn::ssh_tunnel
