#include <gtest/gtest.h>

#include "../ssh_tunnel/openssh_fixture.hpp"
#include "../ssh_tunnel/sshd_gateway.hpp"
#include "access_grants/game_access_slot.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/play_session.hpp"
#include "play_verification/play_state.hpp"
#include "ssh_tunnel/ssh_process.hpp"
#include "tunnel/fake_game_server.hpp"
#include "tunnel/manager/test_transport.hpp"
#include "verified_fixture.hpp"

namespace zarn::test {
namespace {

using tunnel::TunnelStatusState;

// The whole fallback against real servers: the QUIC gateway refuses the launcher twice, the
// provider then hands out an SSH lease for a real sshd, and the game is reached through the
// ssh client's forward.
class VerifiedSshFallback : public VerifiedPlayTest {
 protected:
  void SetUp() override {
    VerifiedPlayTest::SetUp();
    services.ssh.openssh = mirror.source();
  }

  Json sshd_lease(std::uint64_t generation) const {
    auto grant = sshd.grant();
    Json lease = ssh_lease(generation);
    lease["gatewayIp"] = std::string(grant.host.reveal());
    lease["sshPort"] = grant.port;
    lease["sshUsername"] = std::string(grant.username.reveal());
    lease["sshHostKey"] = std::string(grant.host_key.reveal());
    lease["sshPrivateKey"] = std::string(grant.private_key.reveal());
    lease["sshCertificate"] = std::string(grant.certificate->reveal());
    return lease;
  }

  OpensshMirror mirror{system_openssh_archive()};
  SshdGateway sshd{{11, 0, 0, 3}};
};

TEST_F(VerifiedSshFallback, QuicRefusedThenTheSshTunnelCarriesTheGame) {
  gateway->set_auth_fault(AuthFault::Refuse);
  provider.pass_browser_check();
  then_hand_out([this](std::uint64_t g) { return quic_lease(g); });  // the claim
  then_hand_out([this](std::uint64_t g) { return quic_lease(g); });  // the QUIC retry
  then_hand_out([this](std::uint64_t g) { return sshd_lease(g); });  // the fallback

  auto view = prepare(1);
  ASSERT_TRUE(view) << view.error() << "\n" << sshd.log();
  EXPECT_EQ(view->state, "readyToPlay");
  EXPECT_EQ(tunnel::get_tunnel_status(),
            (tunnel::TunnelStatusView{tunnel::TransportKind::Ssh, TunnelStatusState::Ready, false,
                                      std::nullopt}));
  EXPECT_EQ(provider.refreshes().size(), 2u);
  EXPECT_EQ(gateway->authenticated(), 0);
  EXPECT_EQ(hello_through_tunnel(), FakeGameServer::hello());

  // The launch keeps the SSH tunnel; the game's end stops the ssh client.
  auto launch = play::PlaySession::claim(1, std::filesystem::canonical(folder / "ZarnClient.exe"));
  ASSERT_TRUE(launch) << launch.error();
  EXPECT_EQ(tunnel::get_tunnel_status().state, TunnelStatusState::Ready);
  launch->game_ended([] {});
  EXPECT_FALSE(tunnel::transport_registered());
  EXPECT_FALSE(ssh_tunnel::ssh_tunnel_process().lock()->has_value());
}

// The SSH session step binds its selection to no transport number, which stands for number 0:
// here the first transport of the run, registered and ready before the session started.
TEST_F(VerifiedSshFallback, AnAuthorizedSshSessionThenALaunchPassesTheGate) {
  auto registered = register_ready_transport(tunnel::TransportKind::Ssh);
  ASSERT_EQ(registered.binding.transport_sequence, std::optional<std::uint64_t>(0));
  play::store_game_access_slot(sshd.grant());
  auto binding = play::run_ssh_session_step(std::nullopt, 1, services.ssh);
  ASSERT_TRUE(binding) << binding.error() << "\n" << sshd.log();
  EXPECT_TRUE(binding->needs_transport);
  EXPECT_FALSE(binding->transport_sequence);
  EXPECT_EQ(hello_through_tunnel(), FakeGameServer::hello());

  auto installation = std::filesystem::canonical(folder / "ZarnClient.exe");
  play::record_live_selection(std::move(*binding), installation, 1);
  auto launch = play::PlaySession::claim(1, installation);
  ASSERT_TRUE(launch) << launch.error();
  EXPECT_EQ(play::current_play_state(), play::PlayState(play::PlayStateKind::LaunchingGame));
  EXPECT_FALSE(registered.probe->was_destroyed());
}

}  // namespace
}  // namespace zarn::test
