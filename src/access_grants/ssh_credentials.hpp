#pragma once

#include <cstdint>
#include <optional>

#include "common/secret_text.hpp"

namespace zarn::ssh_tunnel {

// The SSH credentials an account reply or an SSH gateway lease handed out, kept in the
// game-access slot until the SSH fallback takes them. Wiped whenever it is dropped.
struct SshTunnelGrant {
  SecretText host;         // dotted IPv4 literal, as received
  std::uint16_t port = 0;  // never 0
  SecretText username;
  SecretText host_key;  // the trimmed host key line
  SecretText private_key;
  std::optional<SecretText> certificate;
  std::uint64_t expires_at = 0;  // Unix seconds

  SshTunnelGrant() = default;
  SshTunnelGrant(SshTunnelGrant&&) noexcept = default;
  SshTunnelGrant& operator=(SshTunnelGrant&& other) noexcept;
  SshTunnelGrant(const SshTunnelGrant&) = delete;
  SshTunnelGrant& operator=(const SshTunnelGrant&) = delete;
  ~SshTunnelGrant();
};

// What the SSH transport is started from, taken out of an SSH gateway lease. Wiped whenever it
// is dropped.
struct SshTunnelPlan {
  SecretText gateway_ip;
  std::uint16_t ssh_port = 0;
  SecretText username;
  SecretText host_key;  // untrimmed, as the lease had it
  SecretText private_key;
  SecretText certificate;
  std::uint64_t expires_at = 0;

  SshTunnelPlan() = default;
  SshTunnelPlan(SshTunnelPlan&&) noexcept = default;
  SshTunnelPlan& operator=(SshTunnelPlan&& other) noexcept;
  SshTunnelPlan(const SshTunnelPlan&) = delete;
  SshTunnelPlan& operator=(const SshTunnelPlan&) = delete;
  ~SshTunnelPlan();
};

// Every text overwritten with zeros over its whole buffer and released, the optional one set
// absent, every number 0, in declaration order.
void zeroize_ssh_tunnel_grant(SshTunnelGrant& grant);
void zeroize_ssh_tunnel_plan(SshTunnelPlan& plan);

}  // namespace zarn::ssh_tunnel
