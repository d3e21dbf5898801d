#include "access_grants/ssh_credentials.hpp"

#include <utility>

namespace zarn::ssh_tunnel {
namespace {

// SecretText wipes its whole buffer when it lets go of it.
void zeroize(SecretText& text) {
  text.clear();
  text = SecretText();
}

void zeroize(std::optional<SecretText>& text) {
  if (text) zeroize(*text);
  text.reset();
}

}  // namespace

void zeroize_ssh_tunnel_grant(SshTunnelGrant& grant) {
  zeroize(grant.host);
  grant.port = 0;
  zeroize(grant.username);
  zeroize(grant.host_key);
  zeroize(grant.private_key);
  zeroize(grant.certificate);
  grant.expires_at = 0;
}

void zeroize_ssh_tunnel_plan(SshTunnelPlan& plan) {
  zeroize(plan.gateway_ip);
  plan.ssh_port = 0;
  zeroize(plan.username);
  zeroize(plan.host_key);
  zeroize(plan.private_key);
  zeroize(plan.certificate);
  plan.expires_at = 0;
}

SshTunnelGrant& SshTunnelGrant::operator=(SshTunnelGrant&& other) noexcept {
  if (this == &other) return *this;
  zeroize_ssh_tunnel_grant(*this);
  host = std::move(other.host);
  port = std::exchange(other.port, 0);
  username = std::move(other.username);
  host_key = std::move(other.host_key);
  private_key = std::move(other.private_key);
  certificate = std::exchange(other.certificate, std::nullopt);
  expires_at = std::exchange(other.expires_at, 0);
  return *this;
}

SshTunnelGrant::~SshTunnelGrant() { zeroize_ssh_tunnel_grant(*this); }

SshTunnelPlan& SshTunnelPlan::operator=(SshTunnelPlan&& other) noexcept {
  if (this == &other) return *this;
  zeroize_ssh_tunnel_plan(*this);
  gateway_ip = std::move(other.gateway_ip);
  ssh_port = std::exchange(other.ssh_port, 0);
  username = std::move(other.username);
  host_key = std::move(other.host_key);
  private_key = std::move(other.private_key);
  certificate = std::move(other.certificate);
  expires_at = std::exchange(other.expires_at, 0);
  return *this;
}

SshTunnelPlan::~SshTunnelPlan() { zeroize_ssh_tunnel_plan(*this); }

}  // namespace zarn::ssh_tunnel
