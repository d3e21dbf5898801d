#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/web_standin/web_standin.hpp"

namespace zarn::test {

inline constexpr std::string_view GAME_ACCESS_REFRESH_PATH = "/api/launcher/game-access/refresh";

// The gameAccess object of a replacement: allowed, on port 8484, with the host, expiry and
// assignment id given (none leaves the key out).
std::string game_access_json(std::string_view host, std::uint64_t expires_at,
                             std::optional<std::string_view> assignment_id, bool allowed = true);

// A 200 reply {"gameAccess": <game_access_json>}.
StandinReply game_access_refresh_reply(std::string_view host, std::uint64_t expires_at,
                                       std::optional<std::string_view> assignment_id);

// The default reply of the refresh route: a replacement on 203.0.113.10 that expires in an hour.
std::optional<StandinReply> game_access_default_reply(std::string_view method,
                                                      std::string_view path);

}  // namespace zarn::test
