#include <gtest/gtest.h>

#include "access_grants/game_access_slot.hpp"
#include "access_grants/ssh_field_checks.hpp"
#include "common/process_state.hpp"
#include "server_catalog/hello_server.hpp"
#include "ssh_tunnel/ssh_fallback.hpp"
#include "support/web_standin/game_access_refresh.hpp"
#include "support/web_standin/web_standin.hpp"

namespace zarn::ssh_tunnel {
namespace {

using server_catalog::test::hello_bytes;
using server_catalog::test::HelloServer;

// 11.0.0.1 answers like a game login server, 11.0.0.2 refuses, 11.0.0.3 sends a wrong hello.
constexpr const char* REACHABLE = "11.0.0.1";
constexpr const char* REFUSING = "11.0.0.2";
constexpr const char* WRONG_HELLO = "11.0.0.3";

std::uint64_t now() { return *ssh_unix_now(); }

play::GameAccessGrant grant_for(const char* host, std::optional<const char*> id,
                                std::uint64_t expires_at, std::uint64_t count = 0) {
  play::GameAccessAssignment assignment;
  assignment.host = SecretText(host);
  if (id) assignment.assignment_id = SecretText(*id);
  assignment.expires_at = expires_at;
  assignment.port = 8484;
  auto grant = play::init_game_access_grant(std::move(assignment));
  grant.replacement_count = count;
  return grant;
}

class DirectMode : public ::testing::Test {
 protected:
  void TearDown() override { process_state::reset_all_for_tests(); }
  Result<SshSessionOutcome> run(play::GameAccessGrant grant) {
    play::store_game_access_slot(std::move(grant));
    SshFallbackServices services{
        {}, http::ClientFactory{standin_.certificates().ca_file}, standin_.site_root()};
    return run_ssh_tunnel("token-1", 1, services);
  }
  void replace_with(const char* host, const char* id, std::uint64_t expires_at) {
    standin_.set("POST", test::GAME_ACCESS_REFRESH_PATH,
                 test::game_access_refresh_reply(host, expires_at, id));
  }
  // The grant that went back into the slot.
  play::GameAccessGrant returned_grant() {
    auto slot = play::take_game_access_slot();
    EXPECT_EQ(play::kind_of(slot), play::GameAccessSlotKind::GameAccess);
    return std::move(std::get<play::GameAccessGrant>(slot));
  }

  HelloServer reachable_{REACHABLE, 8484,
                         [](HelloServer& s, int fd) { s.send(fd, hello_bytes(13, 83, 0)); }};
  HelloServer wrong_{WRONG_HELLO, 8484,
                     [](HelloServer& s, int fd) { s.send(fd, hello_bytes(13, 82, 0)); }};
  test::WebStandin standin_;
};

TEST_F(DirectMode, AnUnreachableServerIsReplacedByOneThatAnswers) {
  replace_with(REACHABLE, "a-2", now() + 600);
  auto outcome = run(grant_for(REFUSING, "a-1", now() + 600));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->authorized);
  EXPECT_FALSE(outcome->registered_session);
  ASSERT_TRUE(outcome->direct_assignment);
  EXPECT_EQ(outcome->direct_assignment->host.reveal(), REACHABLE);
  EXPECT_EQ(standin_.only_request().body,
            R"({"assignmentId":"a-1","failureCode":"connection_refused"})");
  EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Empty);
}

TEST_F(DirectMode, TheLaunchMarginIsThirtySeconds) {
  auto ok = run(grant_for(REACHABLE, std::nullopt, now() + 31));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Empty);
  EXPECT_EQ(run(grant_for(REACHABLE, std::nullopt, now() + 29)).error(),
            "Game gateway assignment expires too soon to launch");
  EXPECT_EQ(returned_grant().assignment.host.reveal(), REACHABLE);
}

TEST_F(DirectMode, FailuresPutTheGrantBackWithItsCount) {
  auto later = now() + 600;
  EXPECT_EQ(run(grant_for(WRONG_HELLO, "a-1", later, 3)).error(),
            "No online Zarn login server is available right now");
  EXPECT_EQ(returned_grant().replacement_count, 3u);
  EXPECT_EQ(run(grant_for(REFUSING, std::nullopt, later)).error(),
            "Game gateway assignment cannot be refreshed");
  EXPECT_EQ(returned_grant().replacement_count, 0u);
  EXPECT_TRUE(standin_.requests().empty());

  replace_with(REFUSING, "a-2", later);
  EXPECT_EQ(run(grant_for(REFUSING, "a-1", later)).error(),
            "Game gateway service repeated an unavailable assignment");
  auto repeated = returned_grant();
  EXPECT_EQ(repeated.replacement_count, 1u);
  EXPECT_EQ(repeated.assignment.assignment_id->reveal(), "a-1");

  standin_.set("POST", test::GAME_ACCESS_REFRESH_PATH, test::StandinReply::json(429, "{}"));
  EXPECT_EQ(run(grant_for(WRONG_HELLO, "a-1", later, 2)).error(),
            "No more game gateway replacements are available");
  EXPECT_EQ(returned_grant().replacement_count, 3u);

  auto wrong_port = grant_for(REACHABLE, "a-1", later);
  wrong_port.assignment.port = 8485;
  EXPECT_EQ(run(std::move(wrong_port)).error(),
            "Game access response used an unexpected game port");
  EXPECT_EQ(returned_grant().assignment.port, 8485);
}

TEST_F(DirectMode, ASignInWhileTheSessionRanIsNotUndoneByItsFailure) {
  auto reply = test::StandinReply::json(503, "{}");
  reply.before_reply = [] {
    play::store_game_access_slot(play::RefusedGameAccess{"newer sign-in"});
  };
  standin_.set("POST", test::GAME_ACCESS_REFRESH_PATH, reply);
  EXPECT_EQ(run(grant_for(REFUSING, "a-1", now() + 600)).error(),
            "Game gateway service is temporarily unavailable");
  auto slot = play::take_game_access_slot();
  ASSERT_EQ(play::kind_of(slot), play::GameAccessSlotKind::Refused);
  EXPECT_EQ(std::get<play::RefusedGameAccess>(slot).message, "newer sign-in");
}

}  // namespace
}  // namespace zarn::ssh_tunnel
