#pragma once

#include <string_view>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"
#include "web_api/account_grants.hpp"

namespace zarn::web_api {

inline constexpr std::string_view USER_FETCH_FAILED = "Failed to fetch user data (";

// Signs in and answers the reply with the grant's public summary in place of the grant. Any
// earlier launch authorization is revoked first; the password is wiped once it is sent.
[[nodiscard]] Result<Json> sign_in(const command::Services& services, std::string_view username,
                                   const SecretText& password);

// Fetches the signed-in user and keeps the grant or tunnel credentials the reply carries.
[[nodiscard]] Result<Json> get_user(const command::Services& services, const SecretText& token);

}  // namespace zarn::web_api
