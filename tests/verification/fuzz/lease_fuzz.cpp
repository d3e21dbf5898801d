// Feeds arbitrary bytes to the readers of what the verification provider hands out: the strict
// Base64 and ISO-8601 readers, the provider's identifiers and expiry, the decrypted lease, and
// the encrypted lease, both as received and, for a text that looks like a lease, sealed to a fixed
// test key so that what follows a matching tag is reached too. Beyond crashes it checks that Base64
// decodes to what encodes back to the same text, that a timestamp written back reads the same, that
// an accepted lease passes its own field checks and reads back the same when written out again, and
// that a sealed text opens to itself exactly when it could be a lease.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/unicode_text.hpp"
#include "platform/crypto/lease_crypto.hpp"
#include "tunnel/protocol/messages.hpp"
#include "verification/gateway_lease.hpp"
#include "verification/lease_decryption.hpp"
#include "verification/lease_sealer.hpp"
#include "verification/provider_replies.hpp"
#include "verification/strict_base64.hpp"

namespace {

using namespace zarn;
using namespace zarn::play;

// 2030-03-17 17:46:40 UTC, the moment the lease tests check at.
constexpr std::int64_t NOW = 1'900'000'000;
constexpr std::uint64_t ALLOWANCE = 60;

void require(bool condition) {
  if (!condition) std::abort();
}

struct Keys {
  std::array<std::uint8_t, 32> secret{};
  platform::X25519PublicKey public_key{};
  test::LeaseSeal seal;
};

const Keys& keys() {
  static const Keys fixed = [] {
    Keys k;
    for (std::size_t i = 0; i < k.secret.size(); ++i)
      k.secret[i] = static_cast<std::uint8_t>(0x31 + i);
    for (std::size_t i = 0; i < k.seal.sender_secret.size(); ++i)
      k.seal.sender_secret[i] = static_cast<std::uint8_t>(0x90 + i);
    for (std::size_t i = 0; i < k.seal.nonce.size(); ++i)
      k.seal.nonce[i] = static_cast<std::uint8_t>(i);
    k.public_key = *platform::x25519_public_key(k.secret);
    return k;
  }();
  return fixed;
}

void read_base64(std::string_view text) {
  if (auto decoded = decode_base64_strict(text)) {
    require(!decoded->empty() && encode_base64_url(decoded->reveal()) == text);
  }
  // Any bytes at all, encoded, decode back to themselves.
  if (!text.empty()) {
    auto again = decode_base64_strict(encode_base64_url(text));
    require(again && again->reveal() == text);
  }
  for (std::size_t size : {16, 32}) {
    auto exact = size == 16 ? decode_base64_16(text, GatewayLeaseError::NonceInvalid)
                            : decode_base64_32(text, GatewayLeaseError::NonceInvalid);
    if (exact) require(exact->size() == size && encode_base64_url(exact->reveal()) == text);
  }
  if (auto bounded = decode_base64_exact(text, 64, GatewayLeaseError::TicketInvalid))
    require(bounded->size() >= 1 && bounded->size() <= 64);
}

std::string utc_text(std::int64_t seconds) {
  const auto day = std::chrono::floor<std::chrono::days>(
      std::chrono::sys_seconds(std::chrono::seconds(seconds)));
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::seconds(seconds) - day.time_since_epoch());
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

void read_timestamp(std::string_view text) {
  auto seconds = parse_iso8601(text);
  if (seconds) {
    require(*seconds >= 0);
    const std::string written = utc_text(*seconds);
    // An offset can carry the last day of 9999 into a year of five digits, which is no timestamp.
    if (written.size() == 20) require(parse_iso8601(written) == seconds);
    if (text.size() == 20 && text.back() == 'Z') require(written == text);
  }
  auto expiry = check_lease_expiration(1000, text, NOW, ALLOWANCE);
  if (expiry) {
    require(seconds && static_cast<std::uint64_t>(*seconds) == *expiry);
    require(*expiry > NOW && *expiry <= NOW + ALLOWANCE + LEASE_EXPIRY_MARGIN_SECONDS);
  }
  if (auto digits = parse_fixed_digits(text, 0, std::min<std::size_t>(text.size(), 9))) {
    require(std::ranges::all_of(text.substr(0, std::min<std::size_t>(text.size(), 9)),
                                [](char c) { return c >= '0' && c <= '9'; }));
  }
}

void read_identifier(std::string_view text) {
  if (check_provider_identifier(text, 128)) {
    require(!text.empty() && text.size() <= 128);
    require(text.find_first_of(" \t\r\n") == std::string_view::npos);
  }
}

std::string dotted(const std::array<std::uint8_t, 4>& ip) {
  return fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
}

// The wire record of an accepted lease, keys in the order of its record. The lease keeps no
// issue time, so one inside the window goes in.
Json wire_of(const GatewayLease& lease) {
  const std::int64_t expires = lease.expires_at.time_since_epoch().count();
  Json wire = Json::object();
  wire["leaseId"] = lease.lease_id;
  wire["accountId"] = std::stoull(lease.account_id);
  wire["gatewayId"] = lease.gateway_id;
  if (lease.transport == GatewayTransport::Ssh) {
    wire["gatewayIp"] = lease.ssh_plan->gateway_ip.reveal();
    wire["transport"] = "ssh";
    wire["tier"] = gateway_tier_value(lease.tier);
    wire["allowedPorts"] = tunnel::protocol::GAME_PORTS;
  } else {
    const bool quic = lease.transport == GatewayTransport::Quic;
    wire["gatewayIp"] = dotted(lease.gateway_ip);
    wire["certPin"] = quic ? encode_base64_url(lease.spki_pins.front()) : "";
    wire["transport"] = quic ? "quic" : "direct";
    wire["allowedPorts"] = tunnel::protocol::GAME_PORTS;
    wire["tier"] = gateway_tier_value(lease.tier);
  }
  wire["issuedAt"] = std::max(NOW - 120, expires - 120);
  wire["expiresAt"] = expires;
  wire["nonce"] = encode_base64_url(lease.nonce.reveal());
  if (lease.transport != GatewayTransport::Ssh) wire["ticket"] = lease.ticket.reveal();
  wire["refreshNonce"] = encode_base64_url(lease.refresh_nonce.reveal());
  wire["refreshGeneration"] = lease.refresh_generation;
  if (const auto& plan = lease.ssh_plan) {
    wire["sshPort"] = plan->ssh_port;
    wire["sshUsername"] = plan->username.reveal();
    wire["sshHostKey"] = plan->host_key.reveal();
    wire["sshPrivateKey"] = plan->private_key.reveal();
    wire["sshCertificate"] = plan->certificate.reveal();
  }
  return wire;
}

bool same_lease(const GatewayLease& a, const GatewayLease& b) {
  const bool same_plan = a.ssh_plan.has_value() == b.ssh_plan.has_value() &&
                         (!a.ssh_plan || (a.ssh_plan->gateway_ip == b.ssh_plan->gateway_ip &&
                                          a.ssh_plan->ssh_port == b.ssh_plan->ssh_port &&
                                          a.ssh_plan->username == b.ssh_plan->username &&
                                          a.ssh_plan->host_key == b.ssh_plan->host_key &&
                                          a.ssh_plan->private_key == b.ssh_plan->private_key &&
                                          a.ssh_plan->certificate == b.ssh_plan->certificate &&
                                          a.ssh_plan->expires_at == b.ssh_plan->expires_at));
  return same_plan && a.lease_id == b.lease_id && a.account_id == b.account_id &&
         a.gateway_id == b.gateway_id && a.gateway_ip == b.gateway_ip &&
         a.transport == b.transport && a.tier == b.tier && a.expires_at == b.expires_at &&
         a.spki_pins == b.spki_pins && a.nonce == b.nonce && a.ticket == b.ticket &&
         a.refresh_nonce == b.refresh_nonce && a.refresh_generation == b.refresh_generation;
}

void check_fields(const GatewayLease& lease) {
  require(is_valid_identifier(lease.lease_id).has_value());
  require(is_valid_short_identifier(lease.gateway_id).has_value());
  require(is_public_ipv4(lease.gateway_ip).has_value());
  require(!lease.account_id.empty() && lease.account_id != "0" && lease.account_id.front() != '0');
  const std::int64_t expires = lease.expires_at.time_since_epoch().count();
  require(expires > NOW && expires <= NOW + 125);
  const bool ssh = lease.transport == GatewayTransport::Ssh;
  const std::size_t nonce_bytes = ssh ? 16 : 32;
  require(lease.nonce.size() == nonce_bytes && lease.refresh_nonce.size() == nonce_bytes);
  require(lease.spki_pins.size() == (lease.transport == GatewayTransport::Quic ? 1u : 0u));
  require(ssh ? lease.ticket.empty()
              : lease.ticket.size() >= 1 && lease.ticket.size() <= MAX_TICKET_BYTES);
  require(ssh == lease.ssh_plan.has_value());
  if (ssh)
    require(lease.ssh_plan->ssh_port != 0 &&
            lease.ssh_plan->expires_at == static_cast<std::uint64_t>(expires));
  switch (lease.transport) {
    case GatewayTransport::Quic:
      require(lease.tier == GatewayTier::Tier0);
      break;
    case GatewayTransport::Direct:
      require(lease.tier != GatewayTier::Tier0);
      break;
    case GatewayTransport::Ssh:
      require(lease.tier != GatewayTier::Tier160);
      break;
  }
}

void read_lease(std::string_view text) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(NOW));
  auto lease = parse_gateway_lease(text, now);
  if (!lease) {
    require(static_cast<std::uint8_t>(lease.error()) < GATEWAY_LEASE_ERROR_COUNT);
    return;
  }
  check_fields(*lease);
  auto written = json::dump(wire_of(*lease));
  require(written.has_value());
  auto again = parse_gateway_lease(*written, now);
  require(again && same_lease(*lease, *again));
}

void open_lease(std::string_view text) {
  if (auto opened = decrypt_gateway_lease(text, keys().secret)) {
    require(opened->size() <= MAX_LEASE_PLAINTEXT_BYTES && text::is_valid_utf8(opened->reveal()));
    require(decode_base64_strict(text).has_value());
  }
  // Sealing costs two key agreements, so only what looks like a lease is sealed.
  if (!text.starts_with('{') || text.size() > MAX_LEASE_PLAINTEXT_BYTES + 1) return;
  const std::string sealed = test::seal_lease(text, keys().public_key, keys().seal);
  auto opened = decrypt_gateway_lease(sealed, keys().secret);
  const bool could_be_lease = text.size() <= MAX_LEASE_PLAINTEXT_BYTES && text::is_valid_utf8(text);
  require(opened.has_value() == could_be_lease);
  if (opened) require(opened->reveal() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  read_base64(text);
  read_timestamp(text);
  read_identifier(text);
  read_lease(text);
  open_lease(text);
  return 0;
}
