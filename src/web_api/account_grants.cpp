#include "web_api/account_grants.hpp"

#include <optional>
#include <string>
#include <utility>

#include "access_grants/game_access_slot.hpp"
#include "play_verification/launch_authorization.hpp"
#include "web_api/reply_grants.hpp"
#include "web_api/tunnel_plan.hpp"

namespace zarn::web_api {
namespace {

using play::GameAccessSlot;

// The value the slot gets from the reply's grant and SSH plan; none leaves it Empty.
Result<std::optional<GameAccessSlot>> choose_slot(const std::optional<play::GameAccessWire>& grant,
                                                  std::optional<SshPlanOutcome> outcome,
                                                  std::string_view site_root) {
  auto from_outcome = [&]() -> std::optional<GameAccessSlot> {
    if (!outcome) return std::nullopt;
    if (auto* ssh = std::get_if<ssh_tunnel::SshTunnelGrant>(&*outcome))
      return GameAccessSlot(std::move(*ssh));
    return GameAccessSlot(std::get<play::RefusedGameAccess>(std::move(*outcome)));
  };
  if (!grant) return from_outcome();
  if (grant->allowed) {
    auto assignment = play::validate_game_access(*grant);
    if (!assignment) return fail(std::move(assignment).error());
    // An SSH outcome is dropped here; its credentials are wiped with it.
    return std::optional<GameAccessSlot>(play::init_game_access_grant(std::move(*assignment)));
  }
  if (outcome) return from_outcome();
  return std::optional<GameAccessSlot>(
      play::RefusedGameAccess{refusal_for_reason(*grant, site_root)});
}

Result<std::optional<SshPlanOutcome>> read_ssh_plan(const TakenValues& plans) {
  if (plans.values.empty()) return std::nullopt;
  auto plan = ZARN_TRY(read_tunnel_plan_wire(plans.values.front()));
  return std::optional<SshPlanOutcome>(ZARN_TRY(check_ssh_plan(std::move(plan))));
}

// Takes the grant and every tunnel plan out of the reply, checks them and stores what they
// grant. Any failure is the fetch's error; the caller revokes after it.
Status enforce_grant_checks(Json& reply, std::string_view site_root) {
  play::revoke_launch_authorization();
  TakenValues quic = take_members(reply, QUIC_PLAN_MEMBERS);
  if (quic.values.size() > 1) return fail(std::string(DUPLICATE_QUIC_PLANS));
  play::clear_game_access_grant();
  TakenValues ssh = take_members(reply, SSH_PLAN_MEMBERS);
  const std::array access_name{GAME_ACCESS_MEMBER};
  TakenValues access = take_members(reply, access_name);
  if (ssh.values.size() > 1) return fail(std::string(DUPLICATE_SSH_PLANS));
  auto outcome = ZARN_TRY(read_ssh_plan(ssh));
  std::optional<play::GameAccessWire> grant;
  if (!access.values.empty()) {
    auto read = play::deserialize_game_access_wire_value(access.values.front());
    if (!read) return fail(std::string(GRANT_MALFORMED));
    grant = std::move(*read);
    reply[std::string(GAME_ACCESS_MEMBER)] = play::serialize_game_access_summary(*grant);
  }
  auto chosen = ZARN_TRY(choose_slot(grant, std::move(outcome), site_root));
  if (chosen) play::store_game_access_slot(std::move(*chosen));
  if (quic.values.empty() || play::holds_game_access_grant() ||
      play::game_access_slot_kind() == play::GameAccessSlotKind::SshTunnel)
    return {};
  return fail(std::string(LEGACY_QUIC_REJECTED));
}

}  // namespace

Result<Json> keep_account_reply(Json& reply, std::string_view site_root) {
  if (!reply.is_object()) {
    wipe_json(reply);
    return fail(std::string(NOT_AN_OBJECT));
  }
  if (!carries_grant_or_plan(reply)) return hand_over(reply);
  auto kept = enforce_grant_checks(reply, site_root);
  if (!kept) {
    play::revoke_launch_authorization();
    wipe_json(reply);
    return fail(std::move(kept).error());
  }
  return hand_over(reply);
}

}  // namespace zarn::web_api
