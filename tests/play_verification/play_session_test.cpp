#include "play_verification/play_session.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "play_fixture.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/play_state.hpp"
#include "play_verification/verification_switch.hpp"
#include "tunnel/manager/test_transport.hpp"

namespace zarn::play {
namespace {

using K = PlayStateKind;

class PlaySessionSteps : public test::PlayTest {
 protected:
  GameFolder game_folder() const { return GameFolder(folder.path().string()); }

  // A session through the gate on a selection recorded with `binding`.
  PlaySession claimed_session(tunnel::TransportBinding binding) {
    record_live_selection(std::move(binding), canonical_executable(), 0);
    auto claimed = PlaySession::claim(0, canonical_executable());
    EXPECT_TRUE(claimed) << claimed.error();
    return std::move(claimed).value();
  }
};

TEST_F(PlaySessionSteps, StepsMoveThePlayStateFromLaunchToTheGamesEnd) {
  set_play_state(K::ReadyToPlay);
  // With the switch on the launch passes on the selection the verified preparation left.
  if (PLAY_VERIFICATION_ENABLED) record_live_selection({}, canonical_executable(), 0);
  auto session = PlaySession::begin(game_folder(), executable());
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(current_play_state(), PlayState(K::LaunchingGame));
  EXPECT_FALSE(peek_live_selection());

  session->game_started();
  EXPECT_EQ(current_play_state(), PlayState(K::GameSessionActive));

  int tidied = 0;
  auto tidy = [&] {
    ++tidied;
    EXPECT_EQ(current_play_state(), PlayState(K::GameSessionActive));
  };
  session->game_ended(tidy);
  EXPECT_EQ(tidied, 1);
  EXPECT_EQ(current_play_state(), PlayState(K::VerificationRequired));

  // An ended session moves the play state no more.
  set_play_state(K::ReadyToPlay);
  session->game_started();
  session->abandon();
  session->game_ended(tidy);
  EXPECT_EQ(tidied, 1);
  EXPECT_EQ(current_play_state(), PlayState(K::ReadyToPlay));
}

// The launch of a verified session keeps the tunnel the preparation started; with the switch
// off it records a selection of its own, which has none.
TEST_F(PlaySessionSteps, TheLaunchConsumesTheVerifiedSelectionWithItsTransport) {
  auto registered = test::register_ready_transport();
  record_live_selection(registered.binding, canonical_executable(), 0);
  auto session = PlaySession::begin(game_folder(), executable());
  if (!PLAY_VERIFICATION_ENABLED) {
    ASSERT_TRUE(session) << session.error();
    EXPECT_TRUE(registered.probe->was_destroyed());
    return;
  }
  ASSERT_TRUE(session) << session.error();
  EXPECT_FALSE(registered.probe->was_destroyed());
  EXPECT_TRUE(tunnel::transport_ready_for(registered.binding.transport_sequence));
  session->game_ended([] {});
  EXPECT_TRUE(registered.probe->was_destroyed());

  // Without a verified selection there is nothing to launch on.
  auto refused = PlaySession::begin(game_folder(), executable());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Verification required before Play");
  EXPECT_EQ(current_play_state(), PlayState(K::ReverificationRequired));
}

TEST_F(PlaySessionSteps, EndedGameLosesItsTransportBeforeItsFilesAreTidied) {
  auto registered = test::register_ready_transport();
  auto session = claimed_session(registered.binding);
  session.game_started();
  bool tidied = false;
  session.game_ended([&] {
    tidied = true;
    EXPECT_TRUE(registered.probe->was_destroyed());
  });
  EXPECT_TRUE(tidied);
  EXPECT_FALSE(registered.probe->destroyed_under_lock);
  EXPECT_EQ(current_play_state(), PlayState(K::VerificationRequired));
}

TEST_F(PlaySessionSteps, AbandonedLaunchLetsGoOfItsTransportOnce) {
  auto registered = test::register_ready_transport();
  auto session = claimed_session(registered.binding);
  PlaySession moved = std::move(session);
  session.abandon();  // NOLINT(bugprone-use-after-move): the moved-from session has nothing to end
  EXPECT_FALSE(registered.probe->was_destroyed());
  EXPECT_EQ(current_play_state(), PlayState(K::LaunchingGame));

  moved.abandon();
  EXPECT_TRUE(registered.probe->was_destroyed());
  EXPECT_FALSE(registered.probe->destroyed_under_lock);
  EXPECT_EQ(current_play_state(), PlayState(K::ReverificationRequired));
}

TEST_F(PlaySessionSteps, RefusalsStoreReverificationRequiredAndKeepNoSelection) {
  test::TempDir no_client;
  test::TempDir folder_in_its_place;
  std::filesystem::create_directory(folder_in_its_place / "ZarnClient.exe");
  auto begin_in = [](const test::TempDir& game) {
    return PlaySession::begin(GameFolder(game.path().string()), game / "ZarnClient.exe");
  };
  const struct {
    std::string_view name;
    std::function<Result<PlaySession>()> step;
    std::string_view error;
  } cases[] = {
      {"no client", [&] { return begin_in(no_client); }, INSTALLATION_UNAVAILABLE},
      {"a folder in its place", [&] { return begin_in(folder_in_its_place); },
       INSTALLATION_UNAVAILABLE},
      {"nothing selected", [&] { return PlaySession::claim(0, canonical_executable()); },
       GATE_NO_SELECTION},
      {"selected for another server",
       [&] {
         record_live_selection({}, canonical_executable(), 1);
         return PlaySession::claim(0, canonical_executable());
       },
       GATE_EXPIRED},
  };
  for (const auto& c : cases) {
    set_play_state(K::ReadyToPlay);
    auto refused = c.step();
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name;
    EXPECT_EQ(current_play_state(), PlayState(K::ReverificationRequired)) << c.name;
    EXPECT_FALSE(peek_live_selection()) << c.name;
  }
}

}  // namespace
}  // namespace zarn::play
