#pragma once

#include <cstdint>
#include <optional>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::web_api {

[[nodiscard]] Result<Json> get_voting_status(const command::Services& services,
                                             const SecretText& token);
[[nodiscard]] Result<Json> get_daily_login_status(const command::Services& services,
                                                  const SecretText& token);
[[nodiscard]] Result<Json> get_announcements(const command::Services& services,
                                             std::optional<std::uint32_t> limit);
[[nodiscard]] Result<Json> get_server_status(const command::Services& services);

// How many announcements are asked for: at most 10, 3 when the caller gives no limit.
std::uint32_t announcement_count(std::optional<std::uint32_t> limit);

// Whether the web site answers at all, whatever its status; only a client that cannot be
// built is an error.
[[nodiscard]] Result<bool> check_server_status(const command::Services& services);

}  // namespace zarn::web_api
