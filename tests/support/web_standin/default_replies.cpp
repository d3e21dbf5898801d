#include "support/web_standin/default_replies.hpp"

#include <array>

#include "support/web_standin/game_access_refresh.hpp"

namespace zarn::test {
namespace {

struct DefaultRoute {
  std::string_view method;
  std::string_view path;  // a trailing "*" matches any rest
  std::string_view content_type;
  std::string_view body;
};

constexpr std::string_view JSON = "application/json";

constexpr std::array<DefaultRoute, 14> DEFAULT_ROUTES = {{
    {"GET", "/", "text/html", "<!doctype html><title>Zarn</title>"},
    {"POST", "/api/auth/login", JSON,
     R"({"token":"standin-token","user":{"id":7,"username":"standin","characters":[]}})"},
    {"GET", "/api/auth/user", JSON,
     R"({"id":7,"username":"standin","votePoints":12,"characters":[{"id":101,"name":"Rowan","level":54}]})"},
    {"GET", "/api/voting/status", JSON,
     R"({"sites":[{"id":1,"name":"Top List","canVote":true,"nextVoteAt":0}],"votePoints":12})"},
    {"GET", "/api/daily-login/status", JSON,
     R"({"claimedToday":false,"streak":3,"nextReward":"2 vote points"})"},
    {"GET", "/api/forum/announcements/latest", JSON,
     R"({"posts":[{"id":1,"threadId":11,"title":"Maintenance tonight","createdAt":1700000000}]})"},
    {"GET", "/api/server/status", JSON, R"({"online":true,"playerCount":42})"},
    {"GET", "/api/characters/appearance/*", JSON,
     R"({"skin":0,"face":20000,"hair":30000,"equips":[1302000]})"},
    {"GET", "/api/inventory/character/*", JSON,
     R"({"items":[{"itemId":2000000,"quantity":50,"slot":1}]})"},
    {"GET", "/api/market/store-items/*", JSON,
     R"({"characterName":"Rowan","items":[{"itemId":4000000,"price":1200,"quantity":3}]})"},
    {"POST", "/api/characters/reorder", JSON,
     R"({"success":true,"message":"Character order updated"})"},
    {"POST", "/api/rankings/update-stats", JSON,
     R"({"success":true,"message":"Stats updated successfully","newStat":5050,"remaining":150000})"},
    {"POST", "/api/discord/disconnect-character", JSON,
     R"({"success":true,"message":"Character disconnected successfully"})"},
    {"POST", "/api/crash-reports", JSON, R"({"success":true,"reportId":"standin-report-1"})"},
}};

}  // namespace

bool route_path_matches(std::string_view pattern, std::string_view path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == path;
}

std::optional<StandinReply> default_reply(std::string_view method, std::string_view path) {
  for (const auto& route : DEFAULT_ROUTES) {
    if (route.method == method && route_path_matches(route.path, path))
      return StandinReply{200, std::string(route.body), std::string(route.content_type)};
  }
  if (auto reply = game_access_default_reply(method, path)) return reply;
  return std::nullopt;
}

}  // namespace zarn::test
