#include "support/web_standin/game_access_refresh.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "access_grants/ssh_field_checks.hpp"
#include "server_catalog/hello_server.hpp"
#include "ssh_tunnel/game_access_probe.hpp"
#include "support/web_standin/web_standin.hpp"

namespace zarn::ssh_tunnel {
namespace {

using server_catalog::test::hello_bytes;
using server_catalog::test::HelloServer;
constexpr Ipv4Address LOOPBACK = {127, 0, 0, 1};

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t size = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
  ::close(fd);
  return ntohs(at.sin_port);
}

std::uint64_t now() { return *ssh_unix_now(); }

TEST(GameServerProbe, OnlyAValidHelloIsReachable) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ProbeOutcome expected;
  };
  std::vector<Case> cases = {
      {"length 13, version 83", hello_bytes(13, 83, 0), ProbeOutcome::Reachable},
      {"length 64", hello_bytes(64, 83, 51), ProbeOutcome::Reachable},
      {"version 82", hello_bytes(13, 82, 0), ProbeOutcome::InvalidHello},
      {"length 12", hello_bytes(12, 83, 0), ProbeOutcome::InvalidHello},
      {"length 65", hello_bytes(65, 83, 52), ProbeOutcome::InvalidHello},
      {"second field off by one", hello_bytes(14, 83, 0), ProbeOutcome::InvalidHello},
      {"one byte, then closed", {13}, ProbeOutcome::InvalidHello},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto port = free_port();
    HelloServer server("127.0.0.1", port, [&](HelloServer& s, int fd) { s.send(fd, c.bytes); });
    EXPECT_EQ(probe_assigned_game_server(LOOPBACK, port), c.expected);
  }
}

TEST(GameServerProbe, ARefusalIsToldApartAndNothingIsConnectedForAPrivateHost) {
  EXPECT_EQ(probe_assigned_game_server(LOOPBACK, free_port()), ProbeOutcome::ConnectionRefused);
  play::GameAccessAssignment assignment;
  assignment.host = SecretText("127.0.0.1");
  assignment.port = 8484;
  EXPECT_EQ(probe_game_access_server(assignment), ProbeOutcome::InvalidHello);
  EXPECT_EQ(probe_failure_code(ProbeOutcome::ConnectTimeout), "connect_timeout");
  EXPECT_EQ(probe_failure_code(ProbeOutcome::ConnectionRefused), "connection_refused");
  EXPECT_EQ(probe_failure_code(ProbeOutcome::InvalidHello), "invalid_glimmer_hello");
}

class Replacement : public ::testing::Test {
 protected:
  Result<play::GameAccessAssignment> ask(std::string_view token = "token-1",
                                         std::string_view id = "a-1",
                                         ProbeOutcome failure = ProbeOutcome::InvalidHello) {
    auto context = build_game_access_refresh_context(
        http::ClientFactory{standin_.certificates().ca_file}, standin_.site_root());
    EXPECT_TRUE(context);
    return request_game_access_replacement(token, id, *context, failure);
  }
  void reply(test::StandinReply reply) {
    standin_.set("POST", test::GAME_ACCESS_REFRESH_PATH, std::move(reply));
  }
  test::WebStandin standin_;
};

TEST_F(Replacement, SendsTheFailureAndReturnsTheCheckedAssignment) {
  reply(test::game_access_refresh_reply("203.0.113.20", now() + 600, "a-2"));
  auto assignment = ask("token-1", "a-1", ProbeOutcome::InvalidHello);
  ASSERT_TRUE(assignment) << assignment.error();
  EXPECT_EQ(assignment->host.reveal(), "203.0.113.20");
  EXPECT_EQ(assignment->assignment_id->reveal(), "a-2");
  auto request = standin_.only_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, test::GAME_ACCESS_REFRESH_PATH);
  EXPECT_EQ(request.body, R"({"assignmentId":"a-1","failureCode":"invalid_glimmer_hello"})");
  EXPECT_EQ(request.header("x-auth-token"), "token-1");
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_EQ(request.header("content-type"), "application/json");
}

TEST_F(Replacement, RepliesThatAreNotAValidGrantFailWithTheirTexts) {
  auto later = now() + 600;
  auto valid = test::game_access_json("203.0.113.20", later, "a-2");
  struct Case {
    const char* name;
    test::StandinReply reply;
    std::string message;
  };
  auto with_type = [](std::string body, std::string type) {
    auto r = test::StandinReply::json(200, std::move(body));
    r.content_type = std::move(type);
    return r;
  };
  const std::string invalid = "Game gateway service returned an invalid response";
  std::vector<Case> cases = {
      {"429 with a valid grant", test::StandinReply::json(429, "{\"gameAccess\":" + valid + "}"),
       "No more game gateway replacements are available"},
      {"401", test::StandinReply::json(401, "{}"), "Sign in again before playing"},
      {"503", test::StandinReply::json(503, "{}"),
       "Game gateway service is temporarily unavailable"},
      {"capital media type", with_type("{\"gameAccess\":" + valid + "}", "Application/JSON"),
       invalid},
      {"text", with_type("{\"gameAccess\":" + valid + "}", "text/plain"), invalid},
      {"body of 16385 bytes",
       with_type("{\"gameAccess\":" + valid + "}" + std::string(16385, ' '), "application/json"),
       invalid},
      {"no gameAccess", test::StandinReply::json(200, "{\"other\":1}"), invalid},
      {"not allowed",
       test::StandinReply::json(
           200,
           "{\"gameAccess\":" + test::game_access_json("10.0.0.1", 0, std::nullopt, false) + "}"),
       "Game gateway replacement was not authorized"},
      {"private host", test::game_access_refresh_reply("10.0.0.1", later, "a-2"),
       "gameAccess.host was not a public IPv4 address"},
      {"no assignment id", test::game_access_refresh_reply("203.0.113.20", later, std::nullopt),
       "Game gateway replacement omitted its assignment"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply(c.reply);
    auto assignment = ask();
    ASSERT_FALSE(assignment);
    EXPECT_EQ(assignment.error(), c.message);
  }
}

TEST_F(Replacement, AcceptsACharsetAnArrayFormAndABodyOfExactlyTheLimit) {
  auto valid = test::game_access_json("203.0.113.20", now() + 600, "a-2");
  auto object = "{\"gameAccess\":" + valid + "}";
  for (auto body : {object + std::string(16384 - object.size(), ' '), "[" + valid + "]"}) {
    auto r = test::StandinReply::json(200, body);
    r.content_type = "application/json; charset=utf-8";
    reply(r);
    auto assignment = ask();
    EXPECT_TRUE(assignment) << assignment.error();
  }
}

TEST_F(Replacement, RefusesBadInputBeforeSendingAnything) {
  EXPECT_EQ(ask("", "a-1").error(), "Sign in again before playing");
  EXPECT_EQ(ask(std::string(4097, 't'), "a-1").error(), "Sign in again before playing");
  EXPECT_EQ(ask("token", "bad id").error(), "Game access response used an invalid assignment");
  EXPECT_TRUE(standin_.requests().empty());
}

}  // namespace
}  // namespace zarn::ssh_tunnel
