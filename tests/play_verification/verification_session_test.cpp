#include "play_verification/verification_session.hpp"

#include <gtest/gtest.h>

#include "play_verification/live_selection.hpp"
#include "verification/provider_replies.hpp"
#include "verified_fixture.hpp"

namespace zarn::test {
namespace {

using play::PlayState;
using play::PlayStateKind;
using play::SessionStatusKind;
using play::VerificationFailure;

class VerificationSessionTest : public VerifiedPlayTest {
 protected:
  std::shared_ptr<play::VerificationSession> new_session() {
    return *play::VerificationSession::create(services.provider, play::installation_identity(),
                                              services.session);
  }

  // Nothing of the attempt is left: no window, transport, selection, authorization or task.
  void expect_nothing_left() {
    provider.release();
    EXPECT_TRUE(workers_idle());
    EXPECT_FALSE(windows.exists("launcher-verification"));
    // A tunnel start that lost its race to a cancel runs on to its end on the blocking pool.
    EXPECT_TRUE(eventually([] {
      return !tunnel::transport_registered() &&
             tunnel::get_tunnel_status().state == tunnel::TunnelStatusState::Disconnected;
    }));
    EXPECT_FALSE(play::peek_live_selection());
    EXPECT_FALSE(play::take_launch_authorization());
  }
};

TEST_F(VerificationSessionTest, OnlyTheSessionsOwnPageOnTheSiteIsABrowserUrl) {
  const std::string site = "https://verify.zarn.test/launcher/verify/";
  struct Case {
    std::function<std::string(const std::string&)> url;
    bool safe;
  };
  const Case cases[] = {
      {[&](const std::string& id) { return site + id; }, true},
      {[&](const std::string& id) { return site + "session%2D" + id.substr(8); }, true},
      {[](const std::string& id) { return "https://verify.zarn.test:8443/launcher/verify/" + id; },
       false},
      {[&](const std::string& id) { return site + id + "?x=1"; }, false},
      {[&](const std::string& id) { return site + id + "#x"; }, false},
      {[&](const std::string& id) { return site + id + "/more"; }, false},
      {[&](const std::string& id) { return site + id + "x"; }, false},
      {[](const std::string& id) { return "https://other.zarn.test/launcher/verify/" + id; },
       false},
      {[](const std::string& id) { return "http://verify.zarn.test/launcher/verify/" + id; },
       false},
      {[](const std::string& id) { return "https://u@verify.zarn.test/launcher/verify/" + id; },
       false},
  };
  for (const auto& c : cases) {
    provider.set_browser_url(c.url);
    auto session = new_session();
    auto started = play::start_session(*session);
    SCOPED_TRACE(session->status().browser_url);
    if (c.safe) {
      ASSERT_TRUE(started) << started.error().message;
      EXPECT_EQ(session->status().kind, SessionStatusKind::Waiting);
      EXPECT_TRUE(session->pending());
    } else {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(),
                (VerificationFailure{"Verification browser URL was not a safe HTTPS URL", 4}));
      EXPECT_EQ(session->status().kind, SessionStatusKind::Failed);
      EXPECT_FALSE(session->secrets()->read()) << "the secrets are wiped";
    }
  }
}

TEST_F(VerificationSessionTest, ProviderExpiryMustLieAheadWithinTheAllowance) {
  // Allowance 600 s, margin 90 s.
  for (auto [lifetime, ok] : {std::pair{0, false}, std::pair{691, false}, std::pair{690, true}}) {
    SCOPED_TRACE(lifetime);
    provider.set_session_lifetime(lifetime);
    auto session = new_session();
    auto started = play::start_session(*session);
    EXPECT_EQ(started.has_value(), ok);
    if (!ok) {
      EXPECT_EQ(started.error(),
                (VerificationFailure{"Verification provider returned an invalid expiration", 6}));
    }
  }
  auto session = new_session();
  provider.set_session_lifetime(300);
  ASSERT_TRUE(play::start_session(*session));
  EXPECT_EQ(play::start_session(*session).error(),
            (VerificationFailure{"Verification session was already started", 0}));
}

TEST_F(VerificationSessionTest, ProviderFailureCodesEndTheSessionWithTheirFailure) {
  struct Case {
    ProviderOperation operation;
    std::uint32_t code;
  };
  const Case cases[] = {{ProviderOperation::Start, 0}, {ProviderOperation::Start, 3},
                        {ProviderOperation::Start, 6}, {ProviderOperation::Poll, 4},
                        {ProviderOperation::Poll, 7},  {ProviderOperation::Claim, 1},
                        {ProviderOperation::Claim, 5}, {ProviderOperation::Claim, 9}};
  provider.pass_browser_check();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.operation) << " code " << c.code);
    provider.fail(c.operation, c.code);
    auto session = new_session();
    auto started = play::start_session(*session);
    std::optional<VerificationFailure> failure;
    if (!started) failure = started.error();
    if (started) {
      auto claimed = play::wait_and_claim_lease(*session);
      if (!claimed) failure = claimed.error();
    }
    provider.clear_failure(c.operation);
    EXPECT_EQ(failure, play::provider_failure(c.code));
    EXPECT_EQ(session->status().kind, SessionStatusKind::Failed);
    EXPECT_FALSE(session->pending());
  }
}

TEST_F(VerificationSessionTest, TheNonceMustBeThirtyTwoBytes) {
  provider.pass_browser_check();
  for (std::size_t size : {31u, 33u}) {
    provider.set_nonce_text(play::encode_base64_url(std::string(size, 'n')));
    auto session = new_session();
    ASSERT_TRUE(play::start_session(*session));
    auto claimed = play::wait_and_claim_lease(*session);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error(), (VerificationFailure{"Verification proof nonce was malformed", 4}));
    EXPECT_EQ(provider.count(ProviderOperation::Claim), 0u);
  }
}

TEST_F(VerificationSessionTest, AnExpiredSessionStopsPolling) {
  // Expiry times are whole seconds: with one second of life, a second that ends between the
  // answer and its check leaves the session expired before it starts.
  provider.set_session_lifetime(2);
  auto session = new_session();
  ASSERT_TRUE(play::start_session(*session));
  auto claimed = play::wait_and_claim_lease(*session);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), (VerificationFailure{"Verification session expired; start again", 5}));
}

TEST_F(VerificationSessionTest, ACancelAtEachStepLeavesNothingBehind) {
  struct Case {
    const char* step;
    ProviderOperation held;
    bool browser_check_passed;
    std::size_t reached_at;  // requests of the held operation seen
  };
  const Case cases[] = {
      {"waiting for the browser check", ProviderOperation::Poll, false, 2},
      {"start", ProviderOperation::Start, true, 1},
      {"claim", ProviderOperation::Claim, true, 1},
      {"lease refresh during the tunnel start", ProviderOperation::Refresh, true, 1},
  };
  gateway->set_auth_fault(AuthFault::Refuse);  // so the tunnel start asks for a refresh
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    if (c.browser_check_passed) provider.pass_browser_check();
    if (c.held != ProviderOperation::Poll) provider.hold(c.held);
    const std::size_t before = provider.count(c.held);
    auto preparation = prepare_async();
    ASSERT_TRUE(eventually([&] { return provider.count(c.held) >= before + c.reached_at; }));
    play::clear_play_authorization();
    ASSERT_EQ(preparation.wait_for(5s), std::future_status::ready) << "the cancel ended the wait";
    auto result = preparation.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Verification required");
    EXPECT_TRUE(result.error().is(ErrorKind::Cancelled));
    EXPECT_EQ(play::current_play_state(), PlayState(PlayStateKind::VerificationRequired));
    expect_nothing_left();
  }
}

TEST_F(VerificationSessionTest, FailuresEndInTheirPlayStates) {
  provider.pass_browser_check();
  // A first lease of transport SSH is refused.
  then_hand_out([this](std::uint64_t g) { return ssh_lease(g); });
  auto ssh_first = prepare();
  ASSERT_FALSE(ssh_first);
  EXPECT_EQ(ssh_first.error(), "Gateway lease transport was not authorized");
  EXPECT_EQ(play::current_play_state(), PlayState(PlayStateKind::GatewayTransportInvalid));
  expect_nothing_left();

  // A window that cannot open.
  windows.refuse();
  auto no_window = prepare();
  ASSERT_FALSE(no_window);
  EXPECT_EQ(no_window.error(), "Verification service is temporarily unavailable");
  EXPECT_EQ(play::current_play_state(), PlayState(PlayStateKind::ServiceTemporarilyUnavailable));
  expect_nothing_left();

  // An account that lost access.
  provider.fail(ProviderOperation::Start, 6);
  auto revoked = prepare();
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error(), "Game access is unavailable for this account");
  EXPECT_EQ(play::current_play_state(), PlayState(PlayStateKind::AccessRevoked));
}

}  // namespace
}  // namespace zarn::test
