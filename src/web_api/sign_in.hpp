#pragma once

#include <string_view>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::web_api {

inline constexpr std::string_view USER_FETCH_FAILED = "Failed to fetch user data (";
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

// The checks of this build: enforced only where the verification path is switched on.
GrantChecks grant_checks_of_build();

// Signs in and answers the reply with the grant's public summary in place of the grant. Any
// earlier launch authorization is revoked first; the password is wiped once it is sent.
[[nodiscard]] Result<Json> sign_in(const command::Services& services, std::string_view username,
                                   const SecretText& password);

// Fetches the signed-in user and keeps the grant or tunnel credentials the reply carries.
[[nodiscard]] Result<Json> get_user(const command::Services& services, const SecretText& token,
                                    GrantChecks checks);

}  // namespace zarn::web_api
