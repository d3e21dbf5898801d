#include "verification/gateway_lease.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/secret_text.hpp"
#include "verification/gateway_lease_wire.hpp"
#include "verification/lease_fixture.hpp"

namespace zarn::play {
namespace {

using test::base64_run;
using test::NOW;

using Edit = std::function<void(Json&)>;

struct LeaseCase {
  const char* name;
  Json (*base)();
  Edit edit;
  std::optional<GatewayLeaseError> expected;  // none: the lease passes
};

Edit set(const char* key, Json value) {
  return [key, value](Json& lease) { lease[key] = value; };
}

Edit set_ports(std::vector<int> ports) { return set("allowedPorts", Json(ports)); }

Edit both(Edit a, Edit b) {
  return [a, b](Json& lease) {
    a(lease);
    b(lease);
  };
}

// The base64 of 32 bytes whose last character carries spare bits that are not zero.
std::string with_spare_bits(std::string text) {
  text.back() = text.back() == 'A' ? 'B' : static_cast<char>(text.back() + 1);
  return text;
}

using E = GatewayLeaseError;

const std::vector<LeaseCase>& lease_cases() {
  static const std::vector<LeaseCase> cases{
      {"quic lease", test::quic_lease, nullptr, std::nullopt},
      {"direct lease", test::direct_lease, nullptr, std::nullopt},
      {"ssh lease", test::ssh_lease, nullptr, std::nullopt},
      {"unknown transport", test::quic_lease, set("transport", "tcp"), E::TransportUnsupported},
      {"unknown transport, extra key", test::quic_lease,
       both(set("transport", "tcp"), set("extra", 1)), E::JsonInvalid},
      {"extra key", test::quic_lease, set("note", "x"), E::JsonInvalid},
      {"missing key", test::quic_lease, [](Json& l) { l.erase("ticket"); }, E::JsonInvalid},
      {"ssh lease missing its certificate", test::ssh_lease,
       [](Json& l) { l.erase("sshCertificate"); }, E::JsonInvalid},
      {"account as text", test::quic_lease, set("accountId", "4711"), E::JsonInvalid},
      {"negative tier", test::quic_lease, set("tier", -1), E::JsonInvalid},
      {"fraction", test::quic_lease, set("refreshGeneration", 1.5), E::JsonInvalid},
      {"port out of range", test::quic_lease,
       set_ports({7575, 7576, 7577, 7578, 7579, 7580, 7581, 70000}), E::JsonInvalid},
      {"ssh port out of range", test::ssh_lease, set("sshPort", 65536), E::JsonInvalid},
      {"lease id starts with -", test::quic_lease, set("leaseId", "-lease"), E::IdentifierInvalid},
      {"lease id ends with @", test::quic_lease, set("leaseId", "lease@"), E::IdentifierInvalid},
      {"lease id of one letter", test::quic_lease, set("leaseId", "L"), std::nullopt},
      {"lease id of 129 bytes", test::quic_lease, set("leaseId", std::string(129, 'a')),
       E::IdentifierInvalid},
      {"lease id of 128 bytes", test::quic_lease, set("leaseId", std::string(128, 'a')),
       std::nullopt},
      {"account 0", test::quic_lease, set("accountId", 0), E::IdentifierInvalid},
      {"gateway id with :", test::quic_lease, set("gatewayId", "gw:1"), E::IdentifierInvalid},
      {"gateway id with @", test::ssh_lease, set("gatewayId", "gw@1"), E::IdentifierInvalid},
      {"gateway id of 65", test::quic_lease, set("gatewayId", std::string(65, 'g')),
       E::IdentifierInvalid},
      {"gateway id of 64", test::quic_lease, set("gatewayId", std::string(64, 'g')), std::nullopt},
      {"shared address", test::quic_lease, set("gatewayIp", "100.64.0.1"), E::IpNotPublic},
      {"documentation address", test::quic_lease, set("gatewayIp", "192.0.2.10"), E::IpNotPublic},
      {"benchmark address", test::ssh_lease, set("gatewayIp", "198.19.0.1"), E::IpNotPublic},
      {"reserved address", test::quic_lease, set("gatewayIp", "240.0.0.1"), E::IpNotPublic},
      {"address with a leading zero", test::quic_lease, set("gatewayIp", "010.1.1.1"),
       E::IpNotPublic},
      {"address with a blank", test::quic_lease, set("gatewayIp", "8.8.8.8 "), E::IpNotPublic},
      {"host name", test::quic_lease, set("gatewayIp", "gw.example"), E::IpNotPublic},
      {"100.128.0.1", test::quic_lease, set("gatewayIp", "100.128.0.1"), std::nullopt},
      {"192.0.1.1", test::quic_lease, set("gatewayIp", "192.0.1.1"), std::nullopt},
      {"quic tier 50", test::quic_lease, set("tier", 50), E::TierInvalid},
      {"direct tier 0", test::direct_lease, set("tier", 0), E::TierInvalid},
      {"direct tier 160", test::direct_lease, set("tier", 160), std::nullopt},
      {"direct tier 75", test::direct_lease, set("tier", 75), E::TierInvalid},
      {"ssh tier 160", test::ssh_lease, set("tier", 160), E::TierInvalid},
      {"ssh tier 0", test::ssh_lease, set("tier", 0), std::nullopt},
      {"ports reversed", test::quic_lease,
       set_ports({8484, 7581, 7580, 7579, 7578, 7577, 7576, 7575}), std::nullopt},
      {"8484 twice", test::quic_lease, set_ports({7575, 7576, 7577, 7578, 7579, 7580, 8484, 8484}),
       E::PortsNotAllowlisted},
      {"a ninth port", test::ssh_lease,
       set_ports({7575, 7576, 7577, 7578, 7579, 7580, 7581, 8484, 22}), E::PortsNotAllowlisted},
      {"seven ports", test::quic_lease, set_ports({7575, 7576, 7577, 7578, 7579, 7580, 8484}),
       E::PortsNotAllowlisted},
      {"issued after 9999", test::quic_lease, set("issuedAt", 253402300800ULL),
       E::TimestampInvalid},
      {"expiring after 9999", test::ssh_lease, set("expiresAt", 253402300800ULL),
       E::TimestampInvalid},
      {"expired", test::quic_lease, set("expiresAt", NOW), E::Expired},
      {"lifetime 121", test::direct_lease,
       both(set("issuedAt", NOW - 60), set("expiresAt", NOW + 61)), E::LifetimeInvalid},
      {"nonce with spare bits", test::quic_lease,
       set("nonce", with_spare_bits(base64_run(32, 0x10))), E::NonceInvalid},
      {"quic nonce of 16 bytes", test::quic_lease, set("nonce", base64_run(16, 0x10)),
       E::NonceInvalid},
      {"padded nonce", test::quic_lease, set("nonce", base64_run(32, 0x10) + "="), E::NonceInvalid},
      {"ssh nonce of 32 bytes", test::ssh_lease, set("nonce", base64_run(32, 0x10)),
       E::NonceInvalid},
      {"standard alphabet", test::ssh_lease, set("nonce", "+/+/+/+/+/+/+/+/+/+/+w"),
       E::NonceInvalid},
      {"refresh nonce of 31 bytes", test::quic_lease, set("refreshNonce", base64_run(31, 1)),
       E::RefreshNonceInvalid},
      {"ssh refresh nonce empty", test::ssh_lease, set("refreshNonce", ""), E::RefreshNonceInvalid},
      {"quic pin padded", test::quic_lease, set("certPin", base64_run(32, 0xA0) + "="),
       E::CertificatePinInvalid},
      {"quic pin of 16 bytes", test::quic_lease, set("certPin", base64_run(16, 0xA0)),
       E::CertificatePinInvalid},
      {"direct pin of any text", test::direct_lease, set("certPin", "not base64 at all!"),
       std::nullopt},
      {"ticket of 2048", test::quic_lease, set("ticket", std::string(2048, 't')), std::nullopt},
      {"ticket of 2049", test::quic_lease, set("ticket", std::string(2049, 't')), E::TicketInvalid},
      {"empty ticket", test::direct_lease, set("ticket", ""), E::TicketInvalid},
      {"ssh port 0", test::ssh_lease, set("sshPort", 0), E::SshAuthorizationInvalid},
      // The first failing check decides, and the two records check in different orders.
      {"quic: bad tier before bad ports", test::quic_lease,
       both(set("tier", 7), set_ports({1, 2, 3, 4, 5, 6, 7, 8})), E::TierInvalid},
      {"ssh: bad ports before bad tier", test::ssh_lease,
       both(set("tier", 7), set_ports({1, 2, 3, 4, 5, 6, 7, 8})), E::PortsNotAllowlisted},
      {"quic: identifier before address", test::quic_lease,
       both(set("gatewayIp", "10.0.0.1"), set("leaseId", "")), E::IdentifierInvalid},
      {"quic: address before tier", test::quic_lease,
       both(set("tier", 50), set("gatewayIp", "10.0.0.1")), E::IpNotPublic},
      {"ssh: tier before address", test::ssh_lease,
       both(set("tier", 160), set("gatewayIp", "10.0.0.1")), E::TierInvalid},
      {"ssh: expiry before the nonces", test::ssh_lease,
       both(set("expiresAt", NOW - 1), set("nonce", "!")), E::Expired},
      {"quic: pin before the nonce", test::quic_lease, both(set("certPin", "!"), set("nonce", "!")),
       E::CertificatePinInvalid},
  };
  return cases;
}

TEST(GatewayLease, TableOfGoodAndBadLeases) {
  for (const auto& c : lease_cases()) {
    Json lease = c.base();
    if (c.edit) c.edit(lease);
    auto parsed = parse_gateway_lease(lease.dump(), test::now_point());
    if (c.expected) {
      ASSERT_FALSE(parsed) << c.name;
      EXPECT_EQ(static_cast<int>(parsed.error()), static_cast<int>(*c.expected)) << c.name;
    } else {
      EXPECT_TRUE(parsed) << c.name << ": error " << static_cast<int>(parsed.error());
    }
  }
}

TEST(GatewayLease, QuicLeaseKeepsWhatTheTunnelStartsFrom) {
  auto lease = parse_gateway_lease(test::text_of(test::quic_lease()), test::now_point());
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->lease_id, "lease-7f3a:2030@zarn");
  EXPECT_EQ(lease->account_id, "4711");
  EXPECT_EQ(lease->gateway_id, "gw-eu.1_a");
  EXPECT_EQ(lease->gateway_ip, (std::array<std::uint8_t, 4>{198, 51, 99, 20}));
  EXPECT_EQ(lease->transport, GatewayTransport::Quic);
  EXPECT_EQ(lease->tier, GatewayTier::Tier0);
  EXPECT_EQ(lease->expires_at.time_since_epoch().count(), NOW + 60);
  ASSERT_EQ(lease->spki_pins.size(), 1u);
  EXPECT_EQ(lease->spki_pins[0][0], 0xA0);
  EXPECT_EQ(lease->spki_pins[0][31], 0xA0 + 31);
  ASSERT_EQ(lease->nonce.size(), 32u);
  EXPECT_EQ(static_cast<std::uint8_t>(lease->nonce.reveal()[0]), 0x10);
  EXPECT_EQ(lease->ticket.reveal(), "ticket-bytes-opaque");
  ASSERT_EQ(lease->refresh_nonce.size(), 32u);
  EXPECT_EQ(static_cast<std::uint8_t>(lease->refresh_nonce.reveal()[0]), 0x40);
  EXPECT_EQ(lease->refresh_generation, 3u);
  EXPECT_FALSE(lease->ssh_plan);
}

TEST(GatewayLease, DirectLeaseHasNoPinsAndItsTierPosition) {
  Json wire = test::direct_lease();
  wire["tier"] = 160;
  auto lease = parse_gateway_lease(wire.dump(), test::now_point());
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->transport, GatewayTransport::Direct);
  EXPECT_EQ(lease->tier, GatewayTier::Tier160);
  EXPECT_EQ(gateway_tier_value(lease->tier), 160u);
  EXPECT_TRUE(lease->spki_pins.empty());
  EXPECT_EQ(lease->nonce.size(), 32u);
}

TEST(GatewayLease, SshLeaseCarriesItsPlanAsReceived) {
  auto lease = parse_gateway_lease(test::text_of(test::ssh_lease()), test::now_point());
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->transport, GatewayTransport::Ssh);
  EXPECT_EQ(lease->tier, GatewayTier::Tier100);
  EXPECT_TRUE(lease->spki_pins.empty());
  EXPECT_TRUE(lease->ticket.empty());
  EXPECT_EQ(lease->nonce.size(), 16u);
  EXPECT_EQ(lease->refresh_nonce.size(), 16u);
  ASSERT_TRUE(lease->ssh_plan);
  const auto& plan = *lease->ssh_plan;
  EXPECT_EQ(plan.gateway_ip.reveal(), "203.0.112.9");
  EXPECT_EQ(plan.ssh_port, 2222);
  EXPECT_EQ(plan.username.reveal(), "zarn_player");
  EXPECT_EQ(plan.host_key.reveal(), "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHostKey");
  EXPECT_TRUE(plan.private_key.reveal().starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  EXPECT_EQ(plan.certificate.reveal(), "ssh-ed25519-cert-v01@openssh.com AAAAcert");
  EXPECT_EQ(plan.expires_at, static_cast<std::uint64_t>(NOW + 60));
}

TEST(GatewayLease, TextLengthAndDocumentShape) {
  const auto now = test::now_point();
  EXPECT_EQ(parse_gateway_lease("", now).error(), GatewayLeaseError::JsonInvalid);
  std::string text = test::text_of(test::quic_lease());
  std::string padded = text + std::string(MAX_LEASE_TEXT_BYTES - text.size(), ' ');
  EXPECT_TRUE(parse_gateway_lease(padded, now)) << "exactly 32768 bytes are read";
  EXPECT_EQ(parse_gateway_lease(padded + " ", now).error(), GatewayLeaseError::JsonInvalid);
  EXPECT_EQ(parse_gateway_lease(text + " x", now).error(), GatewayLeaseError::JsonInvalid);
  EXPECT_EQ(parse_gateway_lease(text + text, now).error(), GatewayLeaseError::JsonInvalid);
  std::string twice = text;
  twice.insert(1, "\"ticket\":\"other\",");
  EXPECT_EQ(parse_gateway_lease(twice, now).error(), GatewayLeaseError::JsonInvalid);
  std::string exponent = text;
  exponent.replace(exponent.find("\"tier\":0"), 8, "\"tier\":0e0");
  EXPECT_EQ(parse_gateway_lease(exponent, now).error(), GatewayLeaseError::JsonInvalid);
  std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(parse_gateway_lease(deep, now).error(), GatewayLeaseError::JsonInvalid);
  EXPECT_EQ(parse_gateway_lease("\"quic\"", now).error(), GatewayLeaseError::JsonInvalid);
}

// A record of values in declared order reads like the object; the probe that picks the
// record has one field, though, so the lease reader itself never gets that far with one.
TEST(GatewayLease, WireRecordsAlsoReadFromAnArrayOfAllValues) {
  const Json quic = test::quic_lease();
  Json values = Json::array();
  for (const auto& member : quic) values.push_back(member);
  auto wire = json::read_record<GatewayLeaseWire>(values);
  ASSERT_TRUE(wire) << wire.error().text();
  EXPECT_EQ(wire->ticket.reveal(), "ticket-bytes-opaque");
  EXPECT_EQ(wire->allowed_ports.size(), 8u);
  values.erase(values.size() - 1);
  EXPECT_FALSE(json::read_record<GatewayLeaseWire>(values));

  const Json ssh = test::ssh_lease();
  Json ssh_values = Json::array();
  for (const auto& member : ssh) ssh_values.push_back(member);
  EXPECT_TRUE(json::read_record<SshGatewayLeaseWire>(ssh_values));
  EXPECT_EQ(parse_gateway_lease(values.dump(), test::now_point()).error(),
            GatewayLeaseError::JsonInvalid);
}

TEST(GatewayLease, NowVariantReadsTheProcessClock) {
  auto clock = std::make_shared<ManualClock>();  // its wall clock stands at 1800000000
  set_clock_for_tests(clock);
  Json lease = test::quic_lease();
  lease["issuedAt"] = 1'800'000'000 - 1;
  lease["expiresAt"] = 1'800'000'000 + 30;
  EXPECT_TRUE(parse_gateway_lease_now(lease.dump()));
  clock->advance(std::chrono::seconds(30));
  EXPECT_EQ(parse_gateway_lease_now(lease.dump()).error(), GatewayLeaseError::Expired);
  set_clock_for_tests(nullptr);
}

// Only test builds can watch secret buffers being wiped.
#ifdef ZARN_TEST_BUILD
class WireWipe : public ::testing::Test {
 protected:
  void SetUp() override {
    set_wiped_buffer_observer_for_tests([this](std::string_view buffer) {
      std::lock_guard lock(mutex_);
      wiped_.emplace_back(buffer);
    });
  }
  void TearDown() override { set_wiped_buffer_observer_for_tests(nullptr); }

  // Whether some wiped buffer was at least `size` bytes and held only zeros.
  bool saw_zeroed_buffer_of(std::size_t size) {
    std::lock_guard lock(mutex_);
    for (const auto& buffer : wiped_)
      if (buffer.size() >= size && buffer.find_first_not_of('\0') == std::string::npos) return true;
    return false;
  }
  bool every_wiped_buffer_is_zero() {
    std::lock_guard lock(mutex_);
    for (const auto& buffer : wiped_)
      if (buffer.find_first_not_of('\0') != std::string::npos) return false;
    return !wiped_.empty();
  }

  std::mutex mutex_;
  std::vector<std::string> wiped_;
};

TEST_F(WireWipe, ZeroizingEmptiesEveryFieldOfBothRecords) {
  auto wire = json::read_record<SshGatewayLeaseWire>(test::ssh_lease());
  ASSERT_TRUE(wire);
  const std::size_t key_size = wire->ssh_private_key.size();
  zeroize_ssh_gateway_lease_wire(*wire);
  EXPECT_TRUE(wire->lease_id.empty() && wire->gateway_ip.empty() && wire->ssh_private_key.empty() &&
              wire->ssh_certificate.empty() && wire->nonce.empty());
  EXPECT_TRUE(wire->allowed_ports.empty());
  EXPECT_EQ(wire->allowed_ports.capacity(), 0u);
  EXPECT_EQ(wire->account_id + wire->expires_at + wire->ssh_port + wire->tier, 0u);
  EXPECT_TRUE(saw_zeroed_buffer_of(key_size));

  auto quic = json::read_record<GatewayLeaseWire>(test::quic_lease());
  ASSERT_TRUE(quic);
  zeroize_gateway_lease_wire(*quic);
  EXPECT_TRUE(quic->ticket.empty() && quic->cert_pin.empty() && quic->refresh_nonce.empty());
  EXPECT_EQ(quic->refresh_generation + quic->issued_at, 0u);
  EXPECT_TRUE(every_wiped_buffer_is_zero());
}

TEST_F(WireWipe, AFailedLeaseLeavesOnlyZeroedSecretsBehind) {
  Json lease = test::ssh_lease();
  lease["sshPort"] = 0;  // the last check: everything was read and decoded first
  EXPECT_EQ(parse_gateway_lease(lease.dump(), test::now_point()).error(),
            GatewayLeaseError::SshAuthorizationInvalid);
  EXPECT_TRUE(saw_zeroed_buffer_of(lease["sshPrivateKey"].get<std::string>().size()));
  EXPECT_TRUE(every_wiped_buffer_is_zero());
}
#endif

}  // namespace
}  // namespace zarn::play
