#include "play_verification/live_selection.hpp"

#include <gtest/gtest.h>

#include "play_fixture.hpp"
#include "play_verification/launch_authorization.hpp"
#include "play_verification/play_state.hpp"
#include "tunnel/manager/test_transport.hpp"

namespace zarn::play {
namespace {

using namespace std::chrono_literals;

class LiveSelection : public test::PlayTest {};

TEST_F(LiveSelection, RecordsTheCanonicalInstallationForSelectionsBelow256) {
  folder.write("sub/readme.txt", "");
  auto status = select_live_server(255, folder / "sub" / ".." / "ZarnClient.exe");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(
      tunnel::tunnel_status_json(*status).dump(),
      R"({"transport":null,"state":"disconnected","reconnectRequired":false,"message":null})");
  auto recorded = peek_live_selection();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->server_selection, 255u);
  EXPECT_EQ(recorded->installation, canonical_executable());
  EXPECT_EQ(recorded->deadline, clock().now() + 20s);
  EXPECT_FALSE(recorded->transport_sequence);
  EXPECT_FALSE(recorded->needs_transport);
}

TEST_F(LiveSelection, RefusalsLeaveTheSlotEmpty) {
  std::filesystem::create_directory(folder / "Folder.exe");
  const struct {
    std::filesystem::path executable;
    std::uint32_t selection;
    std::string_view error;
  } cases[] = {
      {executable(), 256, INVALID_SELECTION},
      {executable(), 0xFFFFFFFF, INVALID_SELECTION},
      {folder / "Missing.exe", 3, INSTALLATION_UNAVAILABLE},
      {folder / "Missing.exe", 256, INSTALLATION_UNAVAILABLE},  // the installation is tested first
      {folder / "Folder.exe", 0, INSTALLATION_UNAVAILABLE},
      {"", 0, INSTALLATION_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(select_live_server(1, executable()));  // an earlier selection goes as well
    auto refused = select_live_server(c.selection, c.executable);
    ASSERT_FALSE(refused) << c.executable;
    EXPECT_EQ(refused.error(), c.error) << c.executable;
    EXPECT_FALSE(peek_live_selection()) << c.executable;
  }
}

TEST_F(LiveSelection, ExpiryTaskClearsTheSlotExactlyTwentySecondsLater) {
  test::ExpiryWatch watch;
  ASSERT_TRUE(select_live_server(0, executable()));
  std::uint64_t sequence = peek_live_selection()->sequence;

  manual_clock().advance(20s - 1ns);
  EXPECT_TRUE(peek_live_selection());
  manual_clock().advance(1ns);
  EXPECT_EQ(watch.wait_outcome(sequence), test::ExpiryWatch::Event::Cleared);
  EXPECT_FALSE(peek_live_selection());
}

TEST_F(LiveSelection, NewerSelectionTurnsTheFirstExpiryIntoNothing) {
  test::ExpiryWatch watch;
  ASSERT_TRUE(select_live_server(1, executable()));
  std::uint64_t first = peek_live_selection()->sequence;
  manual_clock().advance(5s);
  ASSERT_TRUE(select_live_server(2, executable()));
  std::uint64_t second = peek_live_selection()->sequence;
  EXPECT_NE(first, second);

  manual_clock().advance(15s);
  EXPECT_EQ(watch.wait_outcome(first), test::ExpiryWatch::Event::FoundOther);
  ASSERT_TRUE(peek_live_selection());
  EXPECT_EQ(peek_live_selection()->server_selection, 2u);

  manual_clock().advance(5s);
  EXPECT_EQ(watch.wait_outcome(second), test::ExpiryWatch::Event::Cleared);
  EXPECT_FALSE(peek_live_selection());
}

TEST_F(LiveSelection, ServerKeyJoinsHostPortAndExpiry) {
  EXPECT_EQ(live_server_key(GameEndpoint{"10.0.0.1", 8484, 1800000020}),
            std::optional<std::string>("10.0.0.1|8484|1800000020"));
  EXPECT_EQ(live_server_key(std::nullopt), std::nullopt);
}

TEST_F(LiveSelection, RemovingASelectionReleasesItsTransportOutsideTheLock) {
  auto first = test::register_ready_transport();
  record_live_selection(first.binding, canonical_executable(), 0);
  take_live_selection();
  EXPECT_FALSE(peek_live_selection());
  EXPECT_TRUE(first.probe->was_destroyed());
  EXPECT_FALSE(first.probe->destroyed_under_lock);

  auto second = test::register_ready_transport();
  std::uint64_t sequence = record_live_selection(second.binding, canonical_executable(), 0);
  clear_live_selection_if(sequence + 1);
  EXPECT_FALSE(second.probe->was_destroyed());
  clear_live_selection_if(sequence);
  EXPECT_TRUE(second.probe->was_destroyed());
  EXPECT_FALSE(second.probe->destroyed_under_lock);
}

TEST_F(LiveSelection, RevokingRemovesSelectionTransportAndAuthorization) {
  revoke_launch_authorization();  // empty slots: nothing happens
  EXPECT_FALSE(peek_live_selection());

  struct Authorization : LaunchAuthorization {
    explicit Authorization(bool& dropped) : dropped_(dropped) {}
    ~Authorization() override { dropped_ = true; }
    bool& dropped_;
  };
  bool authorization_dropped = false;
  store_launch_authorization(std::make_unique<Authorization>(authorization_dropped));
  auto registered = test::register_ready_transport();
  record_live_selection(registered.binding, canonical_executable(), 0);

  revoke_launch_authorization();
  EXPECT_FALSE(peek_live_selection());
  EXPECT_TRUE(registered.probe->was_destroyed());
  EXPECT_TRUE(authorization_dropped);
  EXPECT_FALSE(take_launch_authorization());
}

class PlayGate : public test::PlayTest {};

TEST_F(PlayGate, PassesOnceForTheRecordedServerAndInstallation) {
  ASSERT_TRUE(select_live_server(3, executable()));
  auto installation = check_installation(executable());
  ASSERT_TRUE(installation);
  auto binding = pass_play_gate(3, *installation);
  ASSERT_TRUE(binding) << binding.error();
  EXPECT_FALSE(binding->transport_sequence);
  EXPECT_FALSE(binding->needs_transport);
  EXPECT_FALSE(peek_live_selection());

  auto again = pass_play_gate(3, *installation);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Verification required before Play");
  EXPECT_EQ(current_play_state(), PlayState(PlayStateKind::ReverificationRequired));
}

TEST_F(PlayGate, RefusesAnotherRequestOrAnExpiredSelection) {
  folder.write("Zarn.exe", "MZ");
  const struct {
    std::string_view name;
    std::uint32_t selection;
    std::string installation;
    Clock::Duration later;
  } cases[] = {
      {"other server", 4, "ZarnClient.exe", 0s},
      {"other installation", 3, "Zarn.exe", 0s},
      {"deadline reached", 3, "ZarnClient.exe", 20s},
  };
  test::ExpiryWatch watch;
  for (const auto& c : cases) {
    use_clock_at(0s);
    set_play_state(PlayStateKind::ReadyToPlay);
    ASSERT_TRUE(select_live_server(3, executable()));
    ASSERT_TRUE(watch.wait_asleep(peek_live_selection()->sequence));
    use_clock_at(c.later);  // the expiry task sleeps on on the recording clock
    auto refused = pass_play_gate(c.selection, std::filesystem::canonical(folder / c.installation));
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), "Verification expired; verify again before Play") << c.name;
    EXPECT_EQ(current_play_state(), PlayState(PlayStateKind::ReverificationRequired)) << c.name;
    EXPECT_FALSE(peek_live_selection()) << c.name;
  }
}

TEST_F(PlayGate, SelectionThatNeedsATunnelNeedsItsReadyTransport) {
  auto registered = test::register_ready_transport();  // number 0
  const struct {
    std::string_view name;
    tunnel::TransportBinding binding;
    bool fail_transport;
    bool passes;
    bool transport_released;
  } cases[] = {
      {"its transport is ready", registered.binding, false, true, false},
      {"no number counts as number 0", {std::nullopt, std::nullopt, true}, false, true, false},
      {"another number", {7, std::nullopt, true}, false, false, false},
      {"its transport failed", registered.binding, true, false, true},
  };
  for (const auto& c : cases) {
    if (c.fail_transport) {
      registered.probe->publish(
          tunnel::transport_state::Failed{6, tunnel::TransportKind::Quic, true, "lost"});
    }
    record_live_selection(c.binding, canonical_executable(), 0);
    auto result = pass_play_gate(0, canonical_executable());
    EXPECT_EQ(result.has_value(), c.passes) << c.name;
    if (!c.passes) {
      EXPECT_EQ(result.error(), "Tunnel was lost; restart verification and log in again") << c.name;
      EXPECT_EQ(current_play_state(), PlayState(PlayStateKind::ReverificationRequired)) << c.name;
    }
    EXPECT_EQ(registered.probe->was_destroyed(), c.transport_released) << c.name;
  }
}

}  // namespace
}  // namespace zarn::play
