#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/json.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::play::test {

// The moment every lease fixture is checked at: 2030-03-17 17:46:40 UTC.
inline constexpr std::int64_t NOW = 1'900'000'000;

inline std::chrono::system_clock::time_point now_point() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(NOW));
}

// `count` bytes counting up from `first`, as unpadded URL-safe Base64.
inline std::string base64_run(std::size_t count, std::uint8_t first) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(first + i));
  return encode_base64_url(bytes);
}

inline Json game_ports() { return Json::array({7575, 7576, 7577, 7578, 7579, 7580, 7581, 8484}); }

// A lease that passes every check at NOW, in the key order of its record.
inline Json quic_lease() {
  return Json{{"leaseId", "lease-7f3a:2030@zarn"},
              {"accountId", 4711},
              {"gatewayId", "gw-eu.1_a"},
              {"gatewayIp", "198.51.99.20"},
              {"certPin", base64_run(32, 0xA0)},
              {"transport", "quic"},
              {"allowedPorts", game_ports()},
              {"tier", 0},
              {"issuedAt", NOW - 10},
              {"expiresAt", NOW + 60},
              {"nonce", base64_run(32, 0x10)},
              {"ticket", "ticket-bytes-opaque"},
              {"refreshNonce", base64_run(32, 0x40)},
              {"refreshGeneration", 3}};
}

inline Json direct_lease() {
  Json lease = quic_lease();
  lease["transport"] = "direct";
  lease["tier"] = 50;
  return lease;
}

// The SSH fields every SSH lease fixture carries, in their record's order, after the others.
inline Json ssh_credentials() {
  return Json{{"sshPort", 2222},
              {"sshUsername", "zarn_player"},
              {"sshHostKey", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHostKey"},
              {"sshPrivateKey",
               "-----BEGIN OPENSSH PRIVATE KEY-----\nkey\n-----END OPENSSH PRIVATE KEY-----\n"},
              {"sshCertificate", "ssh-ed25519-cert-v01@openssh.com AAAAcert"}};
}

inline Json ssh_lease() {
  Json lease{{"leaseId", "lease-ssh-1"},
             {"accountId", 4711},
             {"gatewayId", "gw-ssh"},
             {"gatewayIp", "203.0.112.9"},
             {"transport", "ssh"},
             {"tier", 100},
             {"allowedPorts", game_ports()},
             {"issuedAt", NOW - 10},
             {"expiresAt", NOW + 60},
             {"nonce", base64_run(16, 0x10)},
             {"refreshNonce", base64_run(16, 0x40)},
             {"refreshGeneration", 0}};
  lease.update(ssh_credentials());
  return lease;
}

inline std::string text_of(const Json& lease) { return lease.dump(); }

}  // namespace zarn::play::test
