#include "tunnel/quic/quic_plan.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zarn::tunnel {
namespace {

using namespace std::chrono_literals;

SpkiPin pin(std::uint8_t fill) {
  SpkiPin p;
  p.fill(fill);
  return p;
}

QuicTunnelPlan good_plan() {
  QuicTunnelPlan plan;
  plan.gateway_id = "gw-01.eu_west";
  plan.spki_pins = {pin(1)};
  plan.ticket = SecretText("ticket");
  plan.lease_nonce = SecretText(std::string(32, 'n'));
  plan.launcher_proof = SecretText(std::string(32, 'p'));
  plan.gateway_ip = {203, 0, 113, 7};
  return plan;
}

struct Case {
  const char* name;
  std::function<void(QuicTunnelPlan&)> change;
  std::uint8_t code;
  std::string message;  // empty: the plan passes
};

TEST(QuicPlanCheck, RefusesEachFieldInOrder) {
  const std::string id_invalid = "QUIC gateway ID was invalid";
  const std::string not_unicast = "QUIC gateway must be a literal unicast IPv4 address";
  const std::string limits = "QUIC transport limits were invalid";
  const Case cases[] = {
      {"good", [](auto&) {}, 0, ""},
      {"port 8443 before a bad address",
       [](auto& p) { p.gateway_port = 8443, p.gateway_ip = {0, 0, 0, 0}; }, 0,
       "QUIC gateway must use UDP port 443"},
      {"any", [](auto& p) { p.gateway_ip = {0, 0, 0, 0}; }, 0, not_unicast},
      {"multicast low", [](auto& p) { p.gateway_ip = {224, 0, 0, 1}; }, 0, not_unicast},
      {"multicast high", [](auto& p) { p.gateway_ip = {239, 255, 255, 255}; }, 0, not_unicast},
      {"broadcast", [](auto& p) { p.gateway_ip = {255, 255, 255, 255}; }, 0, not_unicast},
      {"below multicast", [](auto& p) { p.gateway_ip = {223, 255, 255, 255}; }, 0, ""},
      {"above multicast", [](auto& p) { p.gateway_ip = {240, 0, 0, 1}; }, 0, ""},
      {"empty id", [](auto& p) { p.gateway_id.clear(); }, 0, id_invalid},
      {"colon", [](auto& p) { p.gateway_id = "gw:1"; }, 0, id_invalid},
      {"at", [](auto& p) { p.gateway_id = "gw@1"; }, 0, id_invalid},
      {"100 letters", [](auto& p) { p.gateway_id = std::string(100, 'g'); }, 0, ""},
      {"128 letters", [](auto& p) { p.gateway_id = std::string(128, 'g'); }, 0, ""},
      {"129 letters", [](auto& p) { p.gateway_id = std::string(129, 'g'); }, 0, id_invalid},
      {"no pins", [](auto& p) { p.spki_pins.clear(); }, 0,
       "QUIC gateway requires one to three SPKI pins"},
      {"four pins", [](auto& p) { p.spki_pins = {pin(1), pin(2), pin(3), pin(4)}; }, 0,
       "QUIC gateway requires one to three SPKI pins"},
      {"three pins", [](auto& p) { p.spki_pins = {pin(1), pin(2), pin(3)}; }, 0, ""},
      {"duplicate", [](auto& p) { p.spki_pins = {pin(1), pin(2), pin(1)}; }, 0,
       "QUIC gateway SPKI pins contained a duplicate"},
      {"ticket 2048", [](auto& p) { p.ticket = SecretText(std::string(2048, 't')); }, 0, ""},
      {"ticket 2049", [](auto& p) { p.ticket = SecretText(std::string(2049, 't')); }, 0,
       "QUIC tunnel ticket exceeded the protocol limit"},
      {"empty ticket", [](auto& p) { p.ticket = SecretText(); }, 0, ""},
      {"short nonce", [](auto& p) { p.lease_nonce = SecretText(std::string(31, 'n')); }, 1,
       "QUIC lease nonce was unavailable; verify again"},
      {"no proof", [](auto& p) { p.launcher_proof.reset(); }, 1,
       "QUIC launcher proof was unavailable; verify again"},
      {"long proof", [](auto& p) { p.launcher_proof = SecretText(std::string(33, 'p')); }, 1,
       "QUIC launcher proof was unavailable; verify again"},
      {"no connections", [](auto& p) { p.max_tunnel_connections = 0; }, 0, limits},
      {"too many connections", [](auto& p) { p.max_tunnel_connections = 4294967296ULL; }, 0,
       limits},
      {"most connections", [](auto& p) { p.max_tunnel_connections = 4294967295ULL; }, 0, ""},
      {"keep-alive equals idle", [](auto& p) { p.keep_alive_interval = 45s; }, 0, limits},
      {"keep-alive just below idle", [](auto& p) { p.keep_alive_interval = 44999ms; }, 0, ""},
  };
  for (const auto& c : cases) {
    QuicTunnelPlan plan = good_plan();
    c.change(plan);
    auto result = validate_quic_plan(plan);
    if (c.message.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().message();
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message(), c.message) << c.name;
      EXPECT_EQ(result.error().code(), c.code) << c.name;
    }
  }
}

}  // namespace
}  // namespace zarn::tunnel
