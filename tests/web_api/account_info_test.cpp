// The home view's look-ups (votes, daily log-in, announcements, server status) and the
// website check.
#include <optional>
#include <string>
#include <vector>

#include "common/output.hpp"
#include "web_fixture.hpp"

namespace zarn::test {
namespace {

class AccountInfo : public WebServiceTest {};

struct LookUpCase {
  std::string name;
  Json args;
  std::string target;
  std::optional<std::string> token;  // the x-auth-token value sent, none for no header
  std::string failure_503;
  std::string parse_prefix;
};

const std::vector<LookUpCase> LOOK_UPS = {
    {"api_get_voting_status",
     {{"token", "tok-1"}},
     "/api/voting/status",
     "tok-1",
     "Failed to fetch voting status (503)",
     "Failed to parse response: "},
    {"api_get_daily_login_status",
     {{"token", "tok-2"}},
     "/api/daily-login/status",
     "tok-2",
     "Failed to fetch daily login status (503)",
     "Failed to parse response: "},
    {"api_get_announcements",
     {{"limit", 5}},
     "/api/forum/announcements/latest?limit=5",
     std::nullopt,
     "Failed to fetch announcements (503)",
     "Failed to parse announcements: "},
    {"get_server_status", Json::object(), "/api/server/status", std::nullopt,
     "Server status endpoint returned 503", "Failed to parse server status: "},
};

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

TEST_F(AccountInfo, EachLookUpSendsItsRequestAndPassesTheReplyOn) {
  for (const auto& c : LOOK_UPS) {
    standin().reset();
    standin().set("GET", path_of(c.target),
                  StandinReply::json(200, R"({"z":[{"y":2,"x":1}],"a":"A"})"));
    Answer answer = invoke(c.name, c.args);
    EXPECT_TRUE(answer.ok) << c.name << ": " << answer.text;
    EXPECT_EQ(answer.text, R"({"a":"A","z":[{"x":1,"y":2}]})") << c.name;
    auto request = standin().only_request();
    EXPECT_EQ(request.method, "GET") << c.name;
    EXPECT_EQ(request.target, c.target) << c.name;
    EXPECT_EQ(request.header("x-auth-token"), c.token) << c.name;
    EXPECT_EQ(request.body, "") << c.name;
  }
}

TEST_F(AccountInfo, EachLookUpHasItsOwnStatusAndParseTexts) {
  for (const auto& c : LOOK_UPS) {
    standin().set("GET", path_of(c.target), StandinReply::json(503, R"({"message":"down"})"));
    EXPECT_EQ(invoke(c.name, c.args).text, c.failure_503);
    standin().set("GET", path_of(c.target), StandinReply::text(200, "not json"));
    Answer unparsed = invoke(c.name, c.args);
    EXPECT_FALSE(unparsed.ok);
    EXPECT_TRUE(unparsed.text.starts_with(c.parse_prefix)) << unparsed.text;
    EXPECT_GT(unparsed.text.size(), c.parse_prefix.size());
  }
}

TEST_F(AccountInfo, A401IsTheGeneralStatusTextAndComesAfterTheBody) {
  standin().set("GET", "/api/voting/status",
                StandinReply::json(401, R"({"message":"Token expired"})"));
  EXPECT_EQ(invoke("api_get_voting_status", {{"token", "t"}}).text,
            "Failed to fetch voting status (401)");
  standin().set("GET", "/api/daily-login/status", StandinReply::json(401, "{}"));
  EXPECT_EQ(invoke("api_get_daily_login_status", {{"token", "t"}}).text,
            "Failed to fetch daily login status (401)");
  standin().set("GET", "/api/voting/status", StandinReply::fault_of(Fault::BreakOff, 401));
  EXPECT_TRUE(invoke("api_get_voting_status", {{"token", "t"}})
                  .text.starts_with("Failed to read response: "));
}

TEST_F(AccountInfo, AnnouncementsAskForAtMostTen) {
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "3"},
      {{{"limit", nullptr}}, "3"},
      {{{"limit", 0}}, "0"},
      {{{"limit", 7}}, "7"},
      {{{"limit", 10}}, "10"},
      {{{"limit", 25}}, "10"},
      {{{"limit", 4294967295u}}, "10"},
  };
  for (const auto& [args, n] : cases) {
    standin().reset();
    EXPECT_TRUE(invoke("api_get_announcements", args).ok);
    EXPECT_EQ(standin().only_request().target, "/api/forum/announcements/latest?limit=" + n)
        << args.dump();
  }
}

TEST_F(AccountInfo, ArgumentErrorsSendNothing) {
  const std::pair<std::string, Json> calls[] = {
      {"api_get_voting_status", Json::object()},
      {"api_get_daily_login_status", {{"token", 5}}},
      {"api_get_announcements", {{"limit", -1}}},
      {"api_get_announcements", {{"limit", 4294967296}}},
  };
  for (const auto& [name, args] : calls) {
    Answer answer = invoke(name, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with("invalid args `")) << answer.text;
  }
  EXPECT_TRUE(standin().requests().empty());
}

TEST_F(AccountInfo, WebsiteCheckCountsAnyReplyToHead) {
  for (int status : {200, 404, 500}) {
    standin().reset();
    standin().set("GET", "/", StandinReply::text(status, "page"));
    out::Capture printed;
    EXPECT_EQ(invoke("check_server_status").text, "true") << status;
    auto lines = printed.lines();
    ASSERT_EQ(lines.size(), 1u);
    std::string reason = status == 200   ? "200 OK"
                         : status == 404 ? "404 Not Found"
                                         : "500 Internal Server Error";
    EXPECT_EQ(lines[0], "Website status check ok: " + standin().site_root() + " -> " + reason);
    auto request = standin().only_request();
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.target, "/");
    EXPECT_FALSE(request.header("x-auth-token"));
  }
}

TEST_F(AccountInfo, WebsiteCheckFallsBackToGetWithoutReadingItsBody) {
  standin().set("HEAD", "/", StandinReply::fault_of(Fault::Drop));
  // The GET's body never ends; the answer comes from its head alone.
  standin().set("GET", "/", StandinReply::fault_of(Fault::Stall, 599));
  out::Capture printed;
  EXPECT_EQ(invoke("check_server_status").text, "true");
  EXPECT_EQ(printed.lines(),
            std::vector<std::string>{"Website status check ok (GET fallback): " +
                                     standin().site_root() + " -> 599 <unknown status code>"});
  auto requests = standin().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(AccountInfo, WebsiteCheckAnswersFalseWhenNeitherRequestIsAnswered) {
  standin().set("GET", "/", StandinReply::fault_of(Fault::Drop));
  out::Capture printed;
  EXPECT_EQ(invoke("check_server_status").text, "false");
  auto lines = printed.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Website status check failed: head=")) << lines[0];
  EXPECT_NE(lines[0].find(", get="), std::string::npos) << lines[0];
  EXPECT_EQ(standin().requests().size(), 2u);
}

TEST_F(AccountInfo, WebsiteCheckHasItsOwnShortLimit) {
  // The request limit stays long: only the check's own limit can end these waits.
  use_limits(600s, 500ms);
  standin().set("GET", "/", StandinReply::fault_of(Fault::Silent));
  out::Capture printed;
  EXPECT_EQ(invoke("check_server_status").text, "false");
  EXPECT_EQ(standin().requests().size(), 2u);
}

}  // namespace
}  // namespace zarn::test
