#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_record.hpp"
#include "common/secret_text.hpp"

// The two wire forms of a decrypted gateway lease. Both carry credentials and are wiped
// whenever they are dropped.
namespace zarn::play {

// A text field of a wire record, taken straight into wiped storage. Wire records are only read.
struct SecretTextCodec {
  static Result<SecretText> read(const Json& value, std::string_view key);
};

// The strict reading of both records: every key once and no other, or an array of all values.
inline constexpr json::Rules LEASE_WIRE_RULES{.order = json::ErrorOrder::Fields,
                                              .arrays = json::Arrays::AllValues,
                                              .unknown = json::UnknownKeys::Refused};

// Read first from the whole lease to choose the record; every other key is skipped.
struct TransportProbe {
  std::string transport;

  static constexpr std::string_view RECORD = "TransportProbe";
  static constexpr auto fields() {
    return std::tuple{json::field("transport", &TransportProbe::transport)};
  }
};

// The lease of the transports "quic" and "direct".
struct GatewayLeaseWire {
  SecretText lease_id;
  std::uint64_t account_id = 0;
  SecretText gateway_id;
  SecretText gateway_ip;
  SecretText cert_pin;
  SecretText transport;
  std::vector<std::uint16_t> allowed_ports;
  std::uint32_t tier = 0;
  std::uint64_t issued_at = 0;
  std::uint64_t expires_at = 0;
  SecretText nonce;
  SecretText ticket;
  SecretText refresh_nonce;
  std::uint64_t refresh_generation = 0;

  static constexpr std::string_view RECORD = "GatewayLeaseWire";
  static constexpr json::Rules RULES = LEASE_WIRE_RULES;
  static constexpr auto fields() {
    using R = GatewayLeaseWire;
    constexpr auto secret = json::with_codec<SecretTextCodec>;
    return std::tuple{json::field("leaseId", &R::lease_id, secret),
                      json::field("accountId", &R::account_id),
                      json::field("gatewayId", &R::gateway_id, secret),
                      json::field("gatewayIp", &R::gateway_ip, secret),
                      json::field("certPin", &R::cert_pin, secret),
                      json::field("transport", &R::transport, secret),
                      json::field("allowedPorts", &R::allowed_ports),
                      json::field("tier", &R::tier),
                      json::field("issuedAt", &R::issued_at),
                      json::field("expiresAt", &R::expires_at),
                      json::field("nonce", &R::nonce, secret),
                      json::field("ticket", &R::ticket, secret),
                      json::field("refreshNonce", &R::refresh_nonce, secret),
                      json::field("refreshGeneration", &R::refresh_generation)};
  }

  GatewayLeaseWire() = default;
  GatewayLeaseWire(GatewayLeaseWire&&) noexcept = default;
  GatewayLeaseWire& operator=(GatewayLeaseWire&&) = delete;
  ~GatewayLeaseWire();
};

// The lease of the transport "ssh".
struct SshGatewayLeaseWire {
  SecretText lease_id;
  std::uint64_t account_id = 0;
  SecretText gateway_id;
  SecretText gateway_ip;
  SecretText transport;
  std::uint32_t tier = 0;
  std::vector<std::uint16_t> allowed_ports;
  std::uint64_t issued_at = 0;
  std::uint64_t expires_at = 0;
  SecretText nonce;
  SecretText refresh_nonce;
  std::uint64_t refresh_generation = 0;
  std::uint16_t ssh_port = 0;
  SecretText ssh_username;
  SecretText ssh_host_key;
  SecretText ssh_private_key;
  SecretText ssh_certificate;

  static constexpr std::string_view RECORD = "SshGatewayLeaseWire";
  static constexpr json::Rules RULES = LEASE_WIRE_RULES;
  static constexpr auto fields() {
    using R = SshGatewayLeaseWire;
    constexpr auto secret = json::with_codec<SecretTextCodec>;
    return std::tuple{json::field("leaseId", &R::lease_id, secret),
                      json::field("accountId", &R::account_id),
                      json::field("gatewayId", &R::gateway_id, secret),
                      json::field("gatewayIp", &R::gateway_ip, secret),
                      json::field("transport", &R::transport, secret),
                      json::field("tier", &R::tier),
                      json::field("allowedPorts", &R::allowed_ports),
                      json::field("issuedAt", &R::issued_at),
                      json::field("expiresAt", &R::expires_at),
                      json::field("nonce", &R::nonce, secret),
                      json::field("refreshNonce", &R::refresh_nonce, secret),
                      json::field("refreshGeneration", &R::refresh_generation),
                      json::field("sshPort", &R::ssh_port),
                      json::field("sshUsername", &R::ssh_username, secret),
                      json::field("sshHostKey", &R::ssh_host_key, secret),
                      json::field("sshPrivateKey", &R::ssh_private_key, secret),
                      json::field("sshCertificate", &R::ssh_certificate, secret)};
  }

  SshGatewayLeaseWire() = default;
  SshGatewayLeaseWire(SshGatewayLeaseWire&&) noexcept = default;
  SshGatewayLeaseWire& operator=(SshGatewayLeaseWire&&) = delete;
  ~SshGatewayLeaseWire();
};

// Every field in declared order: texts and the port list zeroed over their whole storage and
// emptied, numbers set to 0.
void zeroize_gateway_lease_wire(GatewayLeaseWire& wire);
void zeroize_ssh_gateway_lease_wire(SshGatewayLeaseWire& wire);

// Zeroes every string value of a parsed document in place (keys stay: they are the record's).
void wipe_json_strings(Json& value);

}  // namespace zarn::play
