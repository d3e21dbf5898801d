#pragma once

#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace zarn::web_api {

inline constexpr std::string_view DUPLICATE_QUIC_PLANS =
    "Authentication response contained duplicate QUIC tunnel plans";
inline constexpr std::string_view DUPLICATE_SSH_PLANS =
    "Authentication response contained duplicate SSH tunnel plans";
inline constexpr std::string_view GRANT_MALFORMED = "Game access response was malformed";
inline constexpr std::string_view LEGACY_QUIC_REJECTED =
    "Legacy QUIC authorization was rejected; complete launcher verification";

// What the account fetch answers for a reply it has read: the reply with the grant's summary
// in place of the grant and no tunnel plan, members sorted, after storing what the grant or the
// SSH plan grants. Every plan is read and checked in every build: a bad grant or plan revokes
// the launch authorization and is the fetch's error. The parsed reply is wiped either way.
[[nodiscard]] Result<Json> keep_account_reply(Json& reply, std::string_view site_root);

}  // namespace zarn::web_api
