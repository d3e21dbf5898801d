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

// How an account reply's grant and tunnel plans are held to account.
enum class GrantChecks {
  // Every plan is read and checked, and a bad grant or plan fails the fetch: the verification
  // path uses what is stored.
  Enforced,
  // Nothing stored would ever be used, so a grant or plan that fails its checks is dropped and
  // the account is answered all the same, as sign-in does.
  Lenient,
};

// What the account fetch answers for a reply it has read: the reply with the grant's summary
// in place of the grant and no tunnel plan, members sorted, after storing what the grant or the
// SSH plan grants. Enforced, any failure revokes the launch authorization and is the fetch's
// error; the parsed reply is wiped either way.
[[nodiscard]] Result<Json> keep_account_reply(Json& reply, std::string_view site_root,
                                              GrantChecks checks);

}  // namespace zarn::web_api
