#include "verification/gateway_lease_wire.hpp"

#include <string>

namespace zarn::play {
namespace {

void zeroize(SecretText& text) {
  text.clear();
  text = SecretText();
}

void zeroize(std::vector<std::uint16_t>& ports) {
  ports.resize(ports.capacity());
  wipe_bytes(ports.data(), ports.size() * sizeof(std::uint16_t));
  std::vector<std::uint16_t>().swap(ports);
}

}  // namespace

Result<SecretText> SecretTextCodec::read(const Json& value, std::string_view) {
  if (!value.is_string()) return fail(json::as_string(value).error());  // the type error
  return SecretText(value.get_ref<const std::string&>());
}

void zeroize_gateway_lease_wire(GatewayLeaseWire& wire) {
  zeroize(wire.lease_id);
  wire.account_id = 0;
  zeroize(wire.gateway_id);
  zeroize(wire.gateway_ip);
  zeroize(wire.cert_pin);
  zeroize(wire.transport);
  zeroize(wire.allowed_ports);
  wire.tier = 0;
  wire.issued_at = 0;
  wire.expires_at = 0;
  zeroize(wire.nonce);
  zeroize(wire.ticket);
  zeroize(wire.refresh_nonce);
  wire.refresh_generation = 0;
}

void zeroize_ssh_gateway_lease_wire(SshGatewayLeaseWire& wire) {
  zeroize(wire.lease_id);
  wire.account_id = 0;
  zeroize(wire.gateway_id);
  zeroize(wire.gateway_ip);
  zeroize(wire.transport);
  wire.tier = 0;
  zeroize(wire.allowed_ports);
  wire.issued_at = 0;
  wire.expires_at = 0;
  zeroize(wire.nonce);
  zeroize(wire.refresh_nonce);
  wire.refresh_generation = 0;
  wire.ssh_port = 0;
  zeroize(wire.ssh_username);
  zeroize(wire.ssh_host_key);
  zeroize(wire.ssh_private_key);
  zeroize(wire.ssh_certificate);
}

GatewayLeaseWire::~GatewayLeaseWire() { zeroize_gateway_lease_wire(*this); }

SshGatewayLeaseWire::~SshGatewayLeaseWire() { zeroize_ssh_gateway_lease_wire(*this); }

void wipe_json_strings(Json& value) {
  if (value.is_string()) {
    wipe_string(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (Json& item : value) wipe_json_strings(item);
  }
}

}  // namespace zarn::play
