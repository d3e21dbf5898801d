#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access_grants/game_access.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

// What the sign-in and account replies share: the members the native side takes out of them
// before the front end sees the reply, and the secrets those replies carry.
namespace zarn::web_api {

inline constexpr std::string_view GAME_ACCESS_MEMBER = "gameAccess";
inline constexpr std::array<std::string_view, 2> QUIC_PLAN_MEMBERS = {"quicTunnel", "quic_tunnel"};
inline constexpr std::array<std::string_view, 3> SSH_PLAN_MEMBERS = {"sshTunnel", "ssh_tunnel",
                                                                     "tunnelAccess"};
inline constexpr std::string_view NOT_AN_OBJECT = "Authentication response was not an object";

// Overwrites every text inside `value` with zeros and leaves null behind.
void wipe_json(Json& value);

// Values taken out of a reply, wiped when dropped.
struct TakenValues {
  std::vector<Json> values;

  TakenValues() = default;
  TakenValues(TakenValues&&) noexcept = default;
  TakenValues& operator=(TakenValues&&) = delete;
  ~TakenValues();
};

// Removes the members named, in that order, and hands back the values found (null included).
TakenValues take_members(Json& object, std::span<const std::string_view> names);

// Removes the members named and wipes their values unread.
void discard_members(Json& object, std::span<const std::string_view> names);

// Whether the reply carries a grant or any tunnel plan.
bool carries_grant_or_plan(const Json& object);

// Parses a reply body that carries a token or keys. The failure names no part of the body.
[[nodiscard]] Result<Json> parse_secret_reply(const SecretText& body);

// The message stored for a grant that is not allowed, by its reason. `site_root` gives the
// host of the Discord-linking page.
std::string refusal_for_reason(const play::GameAccessWire& grant, std::string_view site_root);

// What sign-in does with a reply: revokes the launch authorization, drops every tunnel plan
// unread, puts the grant's summary in place of the grant and stores the grant only when it is
// allowed and valid. An unreadable grant is dropped without a word; nothing here fails.
void keep_grant_leniently(Json& reply);

// The reply as the front end gets it: members sorted at every level. The parsed original is
// wiped.
Json hand_over(Json& reply);

}  // namespace zarn::web_api
