#include <gtest/gtest.h>

#include "access_grants/game_access_slot.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/play_session.hpp"
#include "verified_fixture.hpp"

namespace zarn::test {
namespace {

using play::GatewayTransport;
using play::PlayState;
using play::PlayStateKind;
using tunnel::TunnelStatusState;

class TunnelStart : public VerifiedPlayTest {
 protected:
  // A verified session that claimed its lease, as the tunnel start finds it.
  std::shared_ptr<play::VerificationSession> claimed_session() {
    provider.pass_browser_check();
    auto session = *play::VerificationSession::create(
        services.provider, play::installation_identity(), services.session);
    EXPECT_TRUE(play::start_session(*session));
    auto claimed = play::wait_and_claim_lease(*session);
    EXPECT_TRUE(claimed);
    return session;
  }

  std::unique_ptr<play::VerifiedAuthorization> authorization_for(Json lease_json) {
    auto session = claimed_session();
    auto lease = play::parse_gateway_lease_now(lease_json.dump());
    EXPECT_TRUE(lease);
    auto seed = session->secrets()->read()->ed25519_seed;
    auto expires = lease_json["expiresAt"].get<std::uint64_t>();
    return std::make_unique<play::VerifiedAuthorization>(std::move(*lease), expires, session, seed);
  }

  play::TunnelStartRequest request(std::uint32_t selection = 0) {
    return {folder / "ZarnClient.exe", selection, std::nullopt, services.ssh, CancellationToken()};
  }
};

TEST_F(TunnelStart, QuicRefusedTwiceThenTheSshFallbackIsTaken) {
  gateway->set_auth_fault(AuthFault::Refuse);
  play::store_launch_authorization(authorization_for(quic_lease(0)));
  then_hand_out([this](std::uint64_t g) { return quic_lease(g); });  // the QUIC retry
  then_hand_out([this](std::uint64_t g) { return ssh_lease(g); });   // the SSH fallback

  auto started = play::start_verified_tunnel(request());
  ASSERT_FALSE(started);
  // The SSH session got as far as installing its client, which has no mirror here.
  EXPECT_TRUE(started.error().text().starts_with(
      "QUIC remained unavailable after an authorized gateway refresh (QUIC tunnel "
      "authentication was rejected; log in again); SSH fallback also failed (Failed to download"))
      << started.error();
  auto refreshes = provider.refreshes();
  ASSERT_EQ(refreshes.size(), 2u);
  EXPECT_EQ(refreshes[0].reason, 2);
  EXPECT_EQ(refreshes[0].generation, 1u);
  EXPECT_EQ(refreshes[1].reason, 1);
  EXPECT_EQ(refreshes[1].generation, 2u);
  EXPECT_EQ(gateway->authenticated(), 0);
  EXPECT_FALSE(tunnel::transport_registered());
  EXPECT_EQ(tunnel::get_tunnel_status().state, TunnelStatusState::Disconnected);
  EXPECT_FALSE(play::peek_live_selection());
  EXPECT_EQ(play::classify_play_error(started.error()),
            PlayState(PlayStateKind::SecureConnectionUnavailable));
}

TEST_F(TunnelStart, FallbackRefusalsNameTheQuicFailureFirst) {
  struct Case {
    const char* name;
    std::function<Json(std::uint64_t)> fallback_lease;  // none: the provider refuses it too
    std::string tail;
  };
  const std::string changed =
      "; SSH fallback was not authorized (Refreshed gateway lease changed "
      "immutable authorization)";
  const Case cases[] = {
      {"refused", nullptr,
       "; SSH fallback was not authorized (Gateway refresh authorization was rejected)"},
      {"QUIC again", [this](std::uint64_t g) { return quic_lease(g); }, changed},
      {"other account",
       [this](std::uint64_t g) {
         Json lease = ssh_lease(g);
         lease["accountId"] = 4712;
         return lease;
       },
       changed},
      {"no SSH port",
       [this](std::uint64_t g) {
         Json lease = ssh_lease(g);
         lease["sshPort"] = 0;
         return lease;
       },
       "; SSH fallback was not authorized (Refreshed gateway lease was invalid)"},
      {"bad user name",
       [this](std::uint64_t g) {
         Json lease = ssh_lease(g);
         lease["sshUsername"] = "no spaces";
         return lease;
       },
       "; SSH fallback authorization was invalid (SSH tunnel username was invalid)"},
  };
  gateway->set_auth_fault(AuthFault::Refuse);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    play::store_launch_authorization(authorization_for(quic_lease(0)));
    provider.fail_once(ProviderOperation::Refresh, 2);  // the QUIC retry
    if (c.fallback_lease)
      then_hand_out(c.fallback_lease);
    else
      provider.fail(ProviderOperation::Refresh, 2);
    auto started = play::start_verified_tunnel(request());
    provider.clear_failure(ProviderOperation::Refresh);
    ASSERT_FALSE(started);
    EXPECT_EQ(
        started.error(),
        "QUIC was unavailable (QUIC tunnel authentication was rejected; log in again)" + c.tail);
    EXPECT_FALSE(tunnel::transport_registered());
    EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Empty);
  }
}

// A start whose session was cancelled while it ran, after the cancel had already revoked
// what there was, takes back the selection and the tunnel it made.
TEST_F(TunnelStart, AStartThatEndsAfterItsCancellationLeavesNothing) {
  play::store_launch_authorization(authorization_for(quic_lease(0)));
  auto cancelled = request(1);
  cancelled.cancel.cancel();
  auto started = play::start_verified_tunnel(cancelled);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Verification was cancelled");
  EXPECT_TRUE(started.error().is(ErrorKind::Cancelled));
  EXPECT_EQ(gateway->authenticated(), 1) << "the tunnel did come up";
  EXPECT_FALSE(tunnel::transport_registered());
  EXPECT_FALSE(play::peek_live_selection());
}

TEST_F(TunnelStart, QuicLeaseLifetimeIsAtMostTwoMinutes) {
  struct Case {
    std::int64_t expires_in;
    bool accepted;
  };
  for (const Case c : {Case{0, false}, Case{121, false}, Case{120, true}}) {
    SCOPED_TRACE(c.expires_in);
    Json lease_json = quic_lease(0);
    auto authorization = authorization_for(lease_json);
    authorization->lease.expires_at = play::UtcSeconds(std::chrono::seconds(now() + c.expires_in));
    auto transport = play::accept_gateway_lease(authorization->lease, *authorization);
    if (c.accepted) {
      ASSERT_TRUE(transport) << transport.error();
      EXPECT_TRUE(
          std::holds_alternative<tunnel::transport_state::Ready>((*transport)->current_state()));
    } else {
      ASSERT_FALSE(transport);
      EXPECT_EQ(transport.error(), "Gateway lease was expired or had an invalid lifetime");
    }
  }
}

TEST_F(TunnelStart, RefreshNonceOfSixteenToThirtyTwoBytesReachesTheProvider) {
  for (std::size_t size : {15u, 16u, 32u, 33u}) {
    SCOPED_TRACE(size);
    auto authorization = authorization_for(quic_lease(0));
    authorization->lease.refresh_nonce = SecretText(std::string(size, '\x5A'));
    const std::size_t before = provider.count(ProviderOperation::Refresh);
    auto refreshed = play::refresh_gateway_lease(*authorization, play::RefreshReason::QuicRetry,
                                                 GatewayTransport::Quic, CancellationToken());
    const bool asked = provider.count(ProviderOperation::Refresh) > before;
    EXPECT_EQ(asked, size == 16 || size == 32);
    if (size == 15 || size == 33) {
      ASSERT_FALSE(refreshed);
      EXPECT_EQ(refreshed.error(), "Gateway refresh authorization was rejected");
    } else {
      EXPECT_TRUE(refreshed) << refreshed.error();
      EXPECT_EQ(authorization->lease.refresh_generation, 1u);
    }
  }
}

TEST_F(TunnelStart, TheSameRefreshNonceIsNeverSentTwice) {
  auto authorization = authorization_for(quic_lease(0));
  SecretText nonce = authorization->lease.refresh_nonce;
  ASSERT_TRUE(play::refresh_gateway_lease(*authorization, play::RefreshReason::QuicRetry,
                                          GatewayTransport::Quic, CancellationToken()));
  authorization->lease.refresh_nonce = nonce;  // a lease that repeats the nonce already used
  authorization->lease.refresh_generation = 1;
  const std::size_t before = provider.count(ProviderOperation::Refresh);
  auto again = play::refresh_gateway_lease(*authorization, play::RefreshReason::QuicRetry,
                                           GatewayTransport::Quic, CancellationToken());
  EXPECT_FALSE(again);
  EXPECT_EQ(provider.count(ProviderOperation::Refresh), before);
}

TEST_F(TunnelStart, LeasesWithoutATunnelAndASecondStart) {
  // A direct lease needs an authorized tier and binds the selection to its endpoint.
  Json direct = quic_lease(0);
  direct["transport"] = "direct";
  direct["tier"] = 50;
  play::store_launch_authorization(authorization_for(direct));
  auto started = play::start_verified_tunnel(request(2));
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(tunnel::transport_registered());
  auto selection = play::peek_live_selection();
  ASSERT_TRUE(selection);
  EXPECT_FALSE(selection->needs_transport);

  auto tier_zero = authorization_for(direct);
  tier_zero->lease.tier = play::GatewayTier::Tier0;
  play::store_launch_authorization(std::move(tier_zero));
  auto refused = play::start_verified_tunnel(request(2));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Direct gateway lease used an unauthorized tier");

  // A launch holds a QUIC tunnel; a second start is refused and leaves it running.
  play::store_launch_authorization(authorization_for(quic_lease(0)));
  ASSERT_TRUE(play::start_verified_tunnel(request(1)));
  auto launch = play::PlaySession::claim(1, std::filesystem::canonical(folder / "ZarnClient.exe"));
  ASSERT_TRUE(launch) << launch.error();
  ASSERT_TRUE(tunnel::transport_registered());
  play::store_launch_authorization(authorization_for(quic_lease(0)));
  auto second = play::start_verified_tunnel(request(1));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "A tunneled Glimmer session is already active");
  EXPECT_TRUE(tunnel::transport_registered());
  launch->abandon();
  EXPECT_FALSE(tunnel::transport_registered());
}

}  // namespace
}  // namespace zarn::test
