// Feeds arbitrary bytes to the readers of the web service's replies: an error body, the game
// access grant of an account reply, and the SSH tunnel plans beside it, each plan also as a
// whole reply and as every member of one. A grant that validates keeps the rules callers use.
// A reply is then kept as the account fetch keeps it, with every check it runs in every build:
// what it answers carries no plan and only the grant's summary, and the slot holds what the
// reply granted, or nothing after a failure.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <variant>

#include "access_grants/game_access.hpp"
#include "access_grants/game_access_slot.hpp"
#include "access_grants/ssh_field_checks.hpp"
#include "common/clock.hpp"
#include "common/json.hpp"
#include "play_verification/live_selection.hpp"
#include "web_api/account_grants.hpp"
#include "web_api/api_error_response.hpp"
#include "web_api/reply_grants.hpp"
#include "web_api/sorted_members.hpp"
#include "web_api/tunnel_plan.hpp"

namespace zarn::play {

// Nothing here ever selects a server, and the real selection would bring the tunnel manager in.
void take_live_selection() {}

}  // namespace zarn::play

namespace {

using namespace zarn;

void require(bool condition) {
  if (!condition) std::abort();
}

void read_grant(std::string_view text) {
  auto grant = play::deserialize_game_access_wire(text);
  if (!grant) return;
  require(json::dump(play::serialize_game_access_summary(*grant)).has_value());
  auto assignment = play::validate_game_access(*grant);
  if (!assignment) return;
  require(assignment->port == 8484);
  require(ssh_tunnel::parse_public_ipv4_field(assignment->host.reveal(), "host").has_value());
}

void read_plans(const Json& value) {
  (void)web_api::read_tunnel_plan_wire(value);
  if (!value.is_object() && !value.is_array()) return;
  for (const auto& member : value) (void)web_api::read_tunnel_plan_wire(member);
}

constexpr std::string_view SITE_ROOT = "https://zarn.example/";
constexpr std::array<std::string_view, 6> SUMMARY_MEMBERS = {
    "allowed", "expiresAt", "highestLevel", "minLevel", "reason", "tier"};

// What the account fetch answers: members sorted, no plan under any name, and of the grant only
// its summary.
void check_answer(const Json& answer) {
  require(answer.is_object() && answer == web_api::with_sorted_members(answer));
  for (auto names : {std::span<const std::string_view>(web_api::QUIC_PLAN_MEMBERS),
                     std::span<const std::string_view>(web_api::SSH_PLAN_MEMBERS)}) {
    for (std::string_view name : names) require(!answer.contains(std::string(name)));
  }
  auto summary = answer.find(std::string(web_api::GAME_ACCESS_MEMBER));
  if (summary == answer.end()) return;
  require(summary->is_object());
  for (const auto& [key, value] : summary->items())
    require(std::ranges::find(SUMMARY_MEMBERS, key) != SUMMARY_MEMBERS.end());
}

// A stored grant or SSH plan passed its checks.
void check_slot(const play::GameAccessSlot& slot) {
  if (const auto* grant = std::get_if<play::GameAccessGrant>(&slot)) {
    require(grant->assignment.port == play::GAME_LOGIN_PORT);
    require(grant->tried_hosts.contains(std::string(grant->assignment.host.reveal())));
    require(
        ssh_tunnel::parse_public_ipv4_field(grant->assignment.host.reveal(), "host").has_value());
  } else if (const auto* ssh = std::get_if<ssh_tunnel::SshTunnelGrant>(&slot)) {
    require(ssh->port != 0 && !ssh->username.empty() && !ssh->private_key.empty());
    require(ssh_tunnel::parse_ipv4_literal_field(ssh->host.reveal(), "gatewayHost").has_value());
  }
}

void keep_account(const Json& value) {
  const bool carries = value.is_object() && web_api::carries_grant_or_plan(value);
  // A marker shows whether the fetch touched the slot.
  play::store_game_access_slot(play::RefusedGameAccess{"earlier"});
  Json reply = value;
  auto answer = web_api::keep_account_reply(reply, SITE_ROOT);
  play::GameAccessSlot slot = play::take_game_access_slot();
  if (!carries) {
    const auto* marker = std::get_if<play::RefusedGameAccess>(&slot);
    require(marker && marker->message == "earlier");
    require(answer.has_value() == value.is_object());
    if (answer) require(*answer == web_api::with_sorted_members(value));
    return;
  }
  if (!answer) {
    require(play::kind_of(slot) == play::GameAccessSlotKind::Empty);
    return;
  }
  check_answer(*answer);
  // A reply that carries a grant or plan and passes always leaves something in the slot.
  require(play::kind_of(slot) != play::GameAccessSlotKind::Empty);
  check_slot(slot);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Expiries are judged on a clock that stands still, so the seeds stay valid.
  zarn::set_clock_for_tests(std::make_shared<zarn::ManualClock>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)web_api::parse_api_error_response(text);
  read_grant(text);
  if (auto value = json::parse_strict(text)) {
    read_plans(*value);
    keep_account(*value);
  }
  return 0;
}
