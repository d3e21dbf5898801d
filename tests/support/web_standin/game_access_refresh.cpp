#include "support/web_standin/game_access_refresh.hpp"

#include <fmt/format.h>

#include <chrono>

namespace zarn::test {

std::string game_access_json(std::string_view host, std::uint64_t expires_at,
                             std::optional<std::string_view> assignment_id, bool allowed) {
  std::string id = assignment_id ? fmt::format(R"(,"assignmentId":"{}")", *assignment_id) : "";
  return fmt::format(R"({{"allowed":{},"host":"{}","port":8484,"expiresAt":{}{}}})",
                     allowed ? "true" : "false", host, expires_at, id);
}

StandinReply game_access_refresh_reply(std::string_view host, std::uint64_t expires_at,
                                       std::optional<std::string_view> assignment_id) {
  return StandinReply::json(200, fmt::format(R"({{"gameAccess":{}}})",
                                             game_access_json(host, expires_at, assignment_id)));
}

std::optional<StandinReply> game_access_default_reply(std::string_view method,
                                                      std::string_view path) {
  if (method != "POST" || path != GAME_ACCESS_REFRESH_PATH) return std::nullopt;
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return game_access_refresh_reply("203.0.113.10", static_cast<std::uint64_t>(now) + 3600,
                                   "standin-assignment-2");
}

}  // namespace zarn::test
