#include "web_api/reply_grants.hpp"

#include <fmt/format.h>

#include "access_grants/game_access_slot.hpp"
#include "play_verification/launch_authorization.hpp"
#include "web_api/api_client.hpp"
#include "web_api/sorted_members.hpp"

namespace zarn::web_api {
namespace {

constexpr std::uint32_t DEFAULT_MIN_LEVEL = 50;
constexpr std::string_view NOT_AUTHORIZED = "This account is not authorized for game access";

// The JSON reader quotes the bytes it read last; a reply that breaks off inside its token
// would put part of the token in the error text.
std::string without_quoted_input(std::string cause) {
  if (auto at = cause.find("; last read:"); at != std::string::npos) cause.erase(at);
  return cause;
}

std::string_view host_of(std::string_view site_root) {
  if (auto scheme = site_root.find("://"); scheme != std::string_view::npos)
    site_root.remove_prefix(scheme + 3);
  return site_root.substr(0, site_root.find('/'));
}

}  // namespace

void wipe_json(Json& value) {
  if (value.is_string()) {
    wipe_string(value.get_ref<std::string&>());
  } else if (value.is_object() || value.is_array()) {
    for (auto& item : value) wipe_json(item);
  }
  value = nullptr;
}

TakenValues::~TakenValues() {
  for (Json& value : values) wipe_json(value);
}

TakenValues take_members(Json& object, std::span<const std::string_view> names) {
  TakenValues found;
  for (std::string_view name : names) {
    auto it = object.find(std::string(name));
    if (it == object.end()) continue;
    found.values.push_back(std::move(*it));
    object.erase(it);
  }
  return found;
}

void discard_members(Json& object, std::span<const std::string_view> names) {
  (void)take_members(object, names);
}

bool carries_grant_or_plan(const Json& object) {
  if (object.contains(std::string(GAME_ACCESS_MEMBER))) return true;
  for (std::string_view name : QUIC_PLAN_MEMBERS)
    if (object.contains(std::string(name))) return true;
  for (std::string_view name : SSH_PLAN_MEMBERS)
    if (object.contains(std::string(name))) return true;
  return false;
}

Result<Json> parse_secret_reply(const SecretText& body) {
  auto value = json::parse_strict(body.reveal());
  if (!value)
    return fail(std::string(PARSE_ERROR) + without_quoted_input(std::move(value).error()));
  return std::move(*value);
}

std::string refusal_for_reason(const play::GameAccessWire& grant, std::string_view site_root) {
  if (!grant.reason) return std::string(NOT_AUTHORIZED);
  const std::string& reason = *grant.reason;
  if (reason == "account_banned") return "This account is banned from game access";
  if (reason == "level_required")
    return fmt::format("A level {} or higher character is required to play",
                       grant.min_level.value_or(DEFAULT_MIN_LEVEL));
  if (reason == "discord_required")
    return fmt::format("Discord linking is required; visit {}/discord", host_of(site_root));
  if (reason == "service_unavailable") return "Game access verification is temporarily unavailable";
  return std::string(NOT_AUTHORIZED);
}

void keep_grant_leniently(Json& reply) {
  play::revoke_launch_authorization();
  discard_members(reply, QUIC_PLAN_MEMBERS);
  play::clear_game_access_grant();
  discard_members(reply, SSH_PLAN_MEMBERS);
  const std::array names{GAME_ACCESS_MEMBER};
  TakenValues taken = take_members(reply, names);
  if (taken.values.empty()) return;
  auto grant = play::deserialize_game_access_wire_value(taken.values.front());
  if (!grant) return;
  reply[std::string(GAME_ACCESS_MEMBER)] = play::serialize_game_access_summary(*grant);
  if (!grant->allowed) return;
  auto assignment = play::validate_game_access(*grant);
  if (assignment)
    play::store_game_access_slot(play::init_game_access_grant(std::move(*assignment)));
}

Json hand_over(Json& reply) {
  Json sorted = with_sorted_members(reply);
  wipe_json(reply);
  return sorted;
}

}  // namespace zarn::web_api
