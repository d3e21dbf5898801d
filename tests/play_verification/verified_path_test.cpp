#include <gtest/gtest.h>

#include "command/call.hpp"
#include "common/json.hpp"
#include "main/call_helpers.hpp"
#include "play_verification/play_gate_view.hpp"
#include "play_verification/verification_window.hpp"
#include "support/test_commands.hpp"
#include "tunnel/fake_game_server.hpp"
#include "verified_fixture.hpp"

namespace zarn::test {
namespace {

using play::PlayState;
using play::PlayStateKind;
using tunnel::TunnelStatusState;

// A game that runs until the test lets it end.
class HeldGame : public platform::WatchedProcess {
 public:
  explicit HeldGame(std::shared_future<void> ended) : ended_(std::move(ended)) {}
  Result<std::optional<std::uint32_t>> wait_for_exit() override {
    ended_.wait();
    return std::optional<std::uint32_t>(0);
  }

 private:
  std::shared_future<void> ended_;
};

TEST_F(VerifiedPlayTest, VerificationReachesReadyToPlayThroughQuicAndTheLaunchKeepsItsTunnel) {
  provider.pass_browser_check();
  auto view = prepare(3);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->state, "readyToPlay");
  EXPECT_TRUE(view->play_enabled);
  EXPECT_EQ(tunnel::get_tunnel_status(),
            (tunnel::TunnelStatusView{tunnel::TransportKind::Quic, TunnelStatusState::Ready, false,
                                      std::nullopt}));
  EXPECT_EQ(gateway->authenticated(), 1);
  auto selection = play::peek_live_selection();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->server_selection, 3u);
  EXPECT_TRUE(selection->needs_transport);
  EXPECT_TRUE(selection->transport_sequence);
  EXPECT_FALSE(play::take_launch_authorization()) << "the tunnel start took it";

  auto created = windows.created();
  ASSERT_EQ(created.size(), 1u);
  const auto& spec = created[0];
  EXPECT_EQ(spec.label, "launcher-verification");
  EXPECT_EQ(spec.title, "Zarn Verification");
  EXPECT_EQ(spec.inner, (platform::shell::LogicalSize{600, 720}));
  EXPECT_EQ(spec.min_inner, (platform::shell::LogicalSize{440, 560}));
  ASSERT_TRUE(spec.outside_page);
  EXPECT_EQ(spec.outside_page->url, "https://verify.zarn.test/launcher/verify/session-1");
  EXPECT_EQ(spec.outside_page->init_script, play::VERIFICATION_INIT_SCRIPT);
  EXPECT_TRUE(spec.outside_page->allow_navigation("https://challenges.cloudflare.com/x"));
  EXPECT_FALSE(spec.outside_page->allow_navigation("https://verify.zarn.test:8443/"));
  EXPECT_FALSE(windows.exists("launcher-verification")) << "closed once the lease came";

  EXPECT_EQ(hello_through_tunnel(), FakeGameServer::hello());

  // The launch passes its gate on that selection and keeps the tunnel until the game ends.
  folder.write("config.ini", "[general]\nServerSelection=3\n");
  std::promise<void> game_over;
  std::shared_future<void> ended = game_over.get_future().share();
  auto launch_services = launcher_services_copy();
  launch_services->start_game = [](const platform::GameStartRequest& request) -> Status {
    std::filesystem::create_directories(request.pid_marker.parent_path());
    write_file(request.pid_marker, "4242\n");
    return {};
  };
  launch_services->watch_processes = {
      [ended](std::uint32_t) -> Result<std::unique_ptr<platform::WatchedProcess>> {
        return std::make_unique<HeldGame>(ended);
      },
      []() -> Result<std::vector<platform::ProcessEntry>> { return {}; }};
  use_services(launch_services);
  TestCall call("launch_game", "main", Json{{"gamePath", folder.path().string()}});
  ASSERT_TRUE(guard_invoke(call.call));
  auto reply = call.wait();
  use_services(nullptr);
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(play::current_play_state(), PlayState(PlayStateKind::GameSessionActive));
  EXPECT_EQ(tunnel::get_tunnel_status().state, TunnelStatusState::Ready);
  EXPECT_EQ(hello_through_tunnel(), FakeGameServer::hello());

  game_over.set_value();
  EXPECT_TRUE(eventually([] {
    return tunnel::get_tunnel_status().state == TunnelStatusState::Disconnected &&
           play::current_play_state() == PlayState(PlayStateKind::VerificationRequired);
  }));
}

}  // namespace
}  // namespace zarn::test
