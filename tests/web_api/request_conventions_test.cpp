// What every web command shares: the two orders of examining a reply, the fixed error
// prefixes, the token header, the body cap, IPv4 only and independent calls.
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/output.hpp"
#include "web_api/api_client.hpp"
#include "web_fixture.hpp"

namespace zarn::test {
namespace {

// One command of each order, with the path it calls and its status prefix.
struct Subject {
  std::string name;
  Json args;
  std::string path;
  std::string status_prefix;
};

const Subject BODY_FIRST{"api_get_voting_status",
                         {{"token", "t0k"}},
                         "/api/voting/status",
                         "Failed to fetch voting status ("};
const Subject STATUS_FIRST{"api_get_character_appearance",
                           {{"characterId", 5}},
                           "/api/characters/appearance/5",
                           "Failed to fetch character appearance ("};

// What a command should answer: a JSON value, its status text with a code, or an error
// that starts with one of the fixed prefixes.
struct Outcome {
  enum Kind { Value, Status, Read, Parse, Network } kind;
  std::string detail;  // the JSON text, or the status code
};

void expect_outcome(const Answer& answer, const Outcome& want, const Subject& subject,
                    const std::string& label) {
  SCOPED_TRACE(subject.name + ": " + label);
  switch (want.kind) {
    case Outcome::Value:
      EXPECT_TRUE(answer.ok) << answer.text;
      EXPECT_EQ(answer.text, want.detail);
      return;
    case Outcome::Status:
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.text, subject.status_prefix + want.detail + ")");
      return;
    case Outcome::Read:
    case Outcome::Parse:
    case Outcome::Network: {
      std::string_view prefix = want.kind == Outcome::Read    ? web_api::READ_ERROR
                                : want.kind == Outcome::Parse ? web_api::PARSE_ERROR
                                                              : web_api::NETWORK_ERROR;
      EXPECT_FALSE(answer.ok);
      EXPECT_TRUE(answer.text.starts_with(prefix)) << answer.text;
      EXPECT_GT(answer.text.size(), prefix.size()) << "the cause is missing";
      return;
    }
  }
}

struct Row {
  std::string label;
  StandinReply reply;
  Outcome body_first;
  Outcome status_first;
};

class RequestConventions : public WebServiceTest {
 protected:
  void run_rows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      for (const auto* subject : {&BODY_FIRST, &STATUS_FIRST}) {
        standin().reset();
        standin().set("GET", subject->path, row.reply);
        Answer answer = invoke(subject->name, subject->args);
        expect_outcome(answer, subject == &BODY_FIRST ? row.body_first : row.status_first, *subject,
                       row.label);
        EXPECT_EQ(standin().requests().size(), 1u) << row.label;
      }
    }
  }
};

TEST_F(RequestConventions, RepliesAreExaminedInTheCommandsOrder) {
  run_rows({
      {"object, re-encoded",
       StandinReply::json(200, R"({"b":1,"a":[{"d":0,"c":1}]})"),
       {Outcome::Value, R"({"a":[{"c":1,"d":0}],"b":1})"},
       {Outcome::Value, R"({"a":[{"c":1,"d":0}],"b":1})"}},
      {"299 is success",
       StandinReply::json(299, "[1,2]"),
       {Outcome::Value, "[1,2]"},
       {Outcome::Value, "[1,2]"}},
      {"bare text",
       StandinReply::text(200, R"("hello")"),
       {Outcome::Value, R"("hello")"},
       {Outcome::Value, R"("hello")"}},
      {"bare number",
       StandinReply::json(200, "42.5"),
       {Outcome::Value, "42.5"},
       {Outcome::Value, "42.5"}},
      {"300 fails",
       StandinReply::json(300, "{}"),
       {Outcome::Status, "300"},
       {Outcome::Status, "300"}},
      {"404 fails",
       StandinReply::json(404, R"({"message":"nope"})"),
       {Outcome::Status, "404"},
       {Outcome::Status, "404"}},
      {"401 is no special case here",
       StandinReply::json(401, "{}"),
       {Outcome::Status, "401"},
       {Outcome::Status, "401"}},
      {"500 with empty body",
       StandinReply::json(500, ""),
       {Outcome::Status, "500"},
       {Outcome::Status, "500"}},
      {"200 with empty body",
       StandinReply::json(200, ""),
       {Outcome::Parse, ""},
       {Outcome::Parse, ""}},
      {"200 with html",
       StandinReply::text(200, "<html></html>"),
       {Outcome::Parse, ""},
       {Outcome::Parse, ""}},
      {"200 with duplicate member",
       StandinReply::json(200, R"({"a":1,"a":2})"),
       {Outcome::Parse, ""},
       {Outcome::Parse, ""}},
      {"500 whose body breaks off",
       StandinReply::fault_of(Fault::BreakOff, 500),
       {Outcome::Read, ""},
       {Outcome::Status, "500"}},
      {"200 whose body breaks off",
       StandinReply::fault_of(Fault::BreakOff, 200),
       {Outcome::Read, ""},
       {Outcome::Read, ""}},
      {"connection dropped",
       StandinReply::fault_of(Fault::Drop),
       {Outcome::Network, ""},
       {Outcome::Network, ""}},
  });
}

TEST_F(RequestConventions, ABodyThatStallsPastTheLimitIsAReadFailure) {
  use_limits(700ms, 700ms);
  run_rows({
      {"500 then stall",
       StandinReply::fault_of(Fault::Stall, 500),
       {Outcome::Read, ""},
       {Outcome::Status, "500"}},
      {"200 then stall",
       StandinReply::fault_of(Fault::Stall, 200),
       {Outcome::Read, ""},
       {Outcome::Read, ""}},
      {"no head at all",
       StandinReply::fault_of(Fault::Silent),
       {Outcome::Network, ""},
       {Outcome::Network, ""}},
  });
}

TEST_F(RequestConventions, BodiesPastTheCapAreRefused) {
  const std::size_t cap = web_api::MAX_REPLY_BYTES;
  standin().set("GET", BODY_FIRST.path,
                StandinReply::json(200, "\"" + std::string(cap - 2, 'a') + "\""));
  Answer at_cap = invoke(BODY_FIRST.name, BODY_FIRST.args);
  EXPECT_TRUE(at_cap.ok);
  EXPECT_EQ(at_cap.text.size(), cap);

  standin().set("GET", BODY_FIRST.path,
                StandinReply::json(200, "\"" + std::string(cap - 1, 'a') + "\""));
  Answer past = invoke(BODY_FIRST.name, BODY_FIRST.args);
  EXPECT_FALSE(past.ok);
  EXPECT_EQ(past.text, "Failed to read response: the reply body is larger than 16777216 bytes");
}

TEST_F(RequestConventions, TheTokenGoesUnchangedIntoItsHeaderEvenWhenEmpty) {
  for (std::string token :
       {"", "abc", "eyJhbGciOi.J9-_~+/=", "with inner  spaces", "tab\there", "\xC3\xA9t\xC3\xA9"}) {
    standin().reset();
    Answer answer = invoke("api_get_voting_status", {{"token", token}});
    EXPECT_TRUE(answer.ok) << answer.text;
    auto request = standin().only_request();
    EXPECT_EQ(request.header_count("x-auth-token"), 1u);
    EXPECT_EQ(request.header("x-auth-token"), token);
  }
}

TEST_F(RequestConventions, ATokenThatCouldInjectHeadersIsNeverSent) {
  const std::string tokens[] = {
      "secret\nx-evil: 1",         "secret\rx-evil: 1", "secret\r\nx-evil: 1",
      std::string("secret\0x", 8), "secret\x7f",        "secret\x01",
  };
  for (const auto& token : tokens) {
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"api_get_voting_status", {{"token", token}}},
             {"api_get_character_inventory", {{"token", token}, {"characterId", 1}}},
             {"api_reorder_characters", {{"token", token}, {"characterIds", {1, 2}}}},
         }) {
      standin().reset();
      out::Capture printed;
      Answer answer = invoke(name, args);
      EXPECT_FALSE(answer.ok) << name;
      EXPECT_TRUE(answer.text.starts_with(web_api::NETWORK_ERROR)) << answer.text;
      EXPECT_EQ(answer.text.find("secret"), std::string::npos) << answer.text;
      EXPECT_FALSE(printed.contains("secret"));
      EXPECT_TRUE(standin().requests().empty()) << name;
    }
  }
}

TEST_F(RequestConventions, CallsInFlightDoNotWaitForEachOther) {
  standin().set("GET", BODY_FIRST.path, StandinReply::fault_of(Fault::Stall));
  auto stalled =
      std::async(std::launch::async, [&] { return invoke(BODY_FIRST.name, BODY_FIRST.args); });
  while (standin().requests().empty()) std::this_thread::yield();
  Answer quick = invoke("get_server_status");
  EXPECT_TRUE(quick.ok) << quick.text;
  EXPECT_EQ(stalled.wait_for(0s), std::future_status::timeout);
  standin().release_stalls();
  EXPECT_TRUE(stalled.get().text.starts_with(web_api::READ_ERROR));
}

// A redirect to another service that the launcher trusts just as well: following it would hand
// that service the token header or the password.
TEST_F(RequestConventions, RedirectsAreFailureStatusesAndAreNeverFollowed) {
  WebStandin elsewhere;
  struct Call {
    std::string name;
    Json args;
    std::string method;
    std::string path;
    std::string answer;  // "#" stands for the status
  };
  const std::vector<Call> calls = {
      {"api_get_voting_status",
       {{"token", "t0k-secret"}},
       "GET",
       "/api/voting/status",
       "Failed to fetch voting status (#)"},
      {"api_get_user",
       {{"token", "t0k-secret"}},
       "GET",
       "/api/auth/user",
       "Failed to fetch user data (#)"},
      {"api_login",
       {{"username", "rowan"}, {"password", "hunter2-secret"}},
       "POST",
       "/api/auth/login",
       "Login failed (#)"},
      {"api_reorder_characters",
       {{"token", "t0k-secret"}, {"characterIds", {1, 2}}},
       "POST",
       "/api/characters/reorder",
       R"x({"message":"Failed to reorder characters (#)","success":false})x"},
  };
  for (int status : {301, 302, 303, 307, 308}) {
    for (const auto& call : calls) {
      SCOPED_TRACE(call.name + " answered " + std::to_string(status));
      standin().reset();
      elsewhere.reset();
      standin().set(call.method, call.path,
                    StandinReply::redirect(status, elsewhere.api_base() + call.path.substr(4)));
      Answer answer = invoke(call.name, call.args);
      std::string want = call.answer;
      want.replace(want.find('#'), 1, std::to_string(status));
      EXPECT_EQ(answer.text, want);
      EXPECT_EQ(standin().requests().size(), 1u);
      EXPECT_TRUE(elsewhere.requests().empty());
    }
  }
}

class Ipv6OnlyService : public WebServiceTest {
 protected:
  Ipv6OnlyService() : WebServiceTest(Listen::Ipv6Only) {}
};

TEST_F(Ipv6OnlyService, IsNotReachedByAnyCommand) {
  const std::pair<std::string, Json> calls[] = {
      {"api_get_voting_status", {{"token", "t"}}},
      {"get_server_status", Json::object()},
      {"api_get_character_appearance", {{"characterId", 1}}},
      {"api_get_character_fm_shop", {{"characterId", 1}}},
      {"api_disconnect_character",
       {{"token", "t"}, {"characterName", "Rowan"}, {"actionType", "disconnect"}}},
  };
  for (const auto& [name, args] : calls) {
    Answer answer = invoke(name, args);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_TRUE(answer.text.starts_with(web_api::NETWORK_ERROR)) << answer.text;
  }
  out::Capture printed;
  EXPECT_EQ(invoke("check_server_status").text, "false");
  EXPECT_TRUE(standin().requests().empty());

  // The service itself is up: a client not bound to IPv4 reaches it.
  auto client = test::current_services()->http.create({});
  ASSERT_TRUE(client);
  auto reply = client->send(http::Request::get(standin().api_base() + "/server/status"));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->head.status, 200);
  EXPECT_EQ(standin().requests().size(), 1u);
}

}  // namespace
}  // namespace zarn::test
