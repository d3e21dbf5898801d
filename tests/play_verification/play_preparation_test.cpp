#include "play_verification/play_preparation.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/runtime.hpp"
#include "main/call_helpers.hpp"
#include "play_fixture.hpp"
#include "play_verification/cancellable_wait.hpp"
#include "play_verification/launch_authorization.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/play_commands.hpp"
#include "play_verification/play_session.hpp"
#include "play_verification/play_state.hpp"
#include "play_verification/verification_slots.hpp"
#include "play_verification/verification_switch.hpp"
#include "support/test_commands.hpp"

namespace zarn::play {
namespace {

using zarn::test::call_from_main;
using namespace std::chrono_literals;
using K = PlayStateKind;

const SecretText TOKEN("token");

constexpr std::string_view READY_JSON =
    R"({"state":"readyToPlay","message":"Ready to play","playEnabled":true})";

// The preparation of a build with the verification switch off, as it ships.
class PlayPreparation : public test::PlayTest {
 protected:
  void SetUp() override {
    if (PLAY_VERIFICATION_ENABLED) GTEST_SKIP() << "the verification switch is on in this build";
    PlayTest::SetUp();
  }
  Json begin_args() const { return {{"token", "token"}, {"gamePath", folder.path().string()}}; }
};

TEST_F(PlayPreparation, BeginRecordsTheSelectionAndRepliesReady) {
  auto reply = call_from_main("begin_play_verification", begin_args());
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, READY_JSON);
  auto selection = peek_live_selection();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->installation, canonical_executable());
  EXPECT_EQ(selection->server_selection, 0u);

  EXPECT_EQ(call_from_main("get_play_verification_status").body, READY_JSON);
  EXPECT_EQ(
      call_from_main("get_tunnel_status").body,
      R"({"transport":null,"state":"disconnected","reconnectRequired":false,"message":null})");
}

TEST_F(PlayPreparation, MissingClientFailsAsSecureConnectionUnavailable) {
  ASSERT_TRUE(prepare_play_session(TOKEN, executable(), 1));
  std::filesystem::remove(executable());
  auto reply = call_from_main("begin_play_verification", begin_args());
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "Secure connection could not start");
  EXPECT_EQ(current_play_state(), PlayState(K::SecureConnectionUnavailable));
  EXPECT_EQ(
      call_from_main("get_play_verification_status").body,
      R"({"state":"secureConnectionUnavailable","message":"Secure connection could not start","playEnabled":false})");
  EXPECT_FALSE(peek_live_selection());
}

TEST_F(PlayPreparation, RecordsTheGivenServerAndRefusesOutOfRangeOnes) {
  auto ready = prepare_play_session(TOKEN, executable(), 3);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(ready->state, "readyToPlay");
  EXPECT_EQ(peek_live_selection()->server_selection, 3u);

  auto refused = prepare_play_session(TOKEN, executable(), 256);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Secure connection could not start");
  EXPECT_FALSE(peek_live_selection());
}

TEST_F(PlayPreparation, ExecutableFollowsTheChosenOrInstalledClient) {
  const struct {
    std::string_view stored_choice;
    bool new_client;
    bool classic_client;
    std::string_view expected;
  } cases[] = {
      {"", true, false, "ZarnClient.exe"}, {"", false, true, "Zarn.exe"},
      {"", true, true, "ZarnClient.exe"},  {"", false, false, "ZarnClient.exe"},
      {"classic", true, true, "Zarn.exe"}, {"new", false, true, "ZarnClient.exe"},
  };
  for (const auto& c : cases) {
    test::TempDir game;
    if (c.new_client) game.write("ZarnClient.exe", "MZ");
    if (c.classic_client) game.write("Zarn.exe", "MZ");
    std::filesystem::remove(user_folders.config_file());
    if (!c.stored_choice.empty()) {
      test::write_file(user_folders.config_file(),
                       Json{{"game_directory", nullptr}, {"game_client", c.stored_choice}}.dump());
    }
    EXPECT_EQ(game_executable_for(GameFolder(game.path().string())), game / c.expected)
        << c.stored_choice;
  }
  EXPECT_EQ(server_selection_of(GameFolder(folder.path().string())), 0u);
}

TEST_F(PlayPreparation, CancelAfterTheSessionNumberWins) {
  const struct {
    std::string_view name;
    PreparationPoint cancel_at;
    bool client_installed;
  } cases[] = {
      {"before the selection", PreparationPoint::SessionNumberTaken, true},
      {"before the ready state", PreparationPoint::SessionChecked, true},
      {"before a failure state", PreparationPoint::SessionChecked, false},
      {"before the failing selection", PreparationPoint::SessionNumberTaken, false},
  };
  for (const auto& c : cases) {
    process_state::reset_all_for_tests();
    if (c.client_installed) {
      folder.write("ZarnClient.exe", "MZ");
    } else {
      std::filesystem::remove(executable());
    }
    set_preparation_observer([&](PreparationPoint point, std::uint64_t) {
      if (point == c.cancel_at) clear_play_authorization();
    });
    // The command's own body, so the cancel is seen as the command answers it.
    command::CommandContext ctx{"begin_play_verification", "main", *test::current_services()};
    auto result = begin_play_verification_command(
        ctx, {SecretText("token"), GameFolder(folder.path().string())});
    set_preparation_observer(nullptr);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), "Play preparation was cancelled") << c.name;
    EXPECT_TRUE(result.error().is(ErrorKind::Cancelled)) << c.name;
    EXPECT_EQ(current_play_state(), PlayState(K::VerificationRequired)) << c.name;
    EXPECT_FALSE(peek_live_selection()) << c.name;
  }
}

// Holds the first preparation inside the preparation lock until the test lets it go, and
// reports when a later one queues behind it.
class PreparationGate {
 public:
  PreparationGate() {
    set_preparation_observer([this](PreparationPoint point, std::uint64_t) {
      if (point == PreparationPoint::WaitingForLock && waiting_++ == 1) second_waiting_.set_value();
      if (point == PreparationPoint::SessionChecked && checked_++ == 0) {
        first_held_.set_value();
        release_.get_future().wait();
      }
    });
  }
  ~PreparationGate() { set_preparation_observer(nullptr); }

  void wait_first_held() { first_held_.get_future().wait(); }
  void wait_second_waiting() { second_waiting_.get_future().wait(); }
  void release_first() { release_.set_value(); }

 private:
  std::atomic<int> waiting_ = 0;
  std::atomic<int> checked_ = 0;
  std::promise<void> first_held_;
  std::promise<void> second_waiting_;
  std::promise<void> release_;
};

TEST_F(PlayPreparation, SecondPreparationWaitsForTheFirstAndOnlyItsSelectionRemains) {
  PreparationGate gate;
  auto first =
      std::async(std::launch::async, [&] { return prepare_play_session(TOKEN, executable(), 1); });
  gate.wait_first_held();
  auto second =
      std::async(std::launch::async, [&] { return prepare_play_session(TOKEN, executable(), 2); });
  gate.wait_second_waiting();
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);  // it cannot pass the held lock
  gate.release_first();

  auto first_result = first.get();
  auto second_result = second.get();
  ASSERT_TRUE(first_result) << first_result.error();
  ASSERT_TRUE(second_result) << second_result.error();
  EXPECT_EQ(first_result->state, "readyToPlay");
  EXPECT_EQ(second_result->state, "readyToPlay");
  ASSERT_TRUE(peek_live_selection());
  EXPECT_EQ(peek_live_selection()->server_selection, 2u);
}

TEST_F(PlayPreparation, CancelWhileWaitingForTheLockEndsOnlyTheRunningOne) {
  PreparationGate gate;
  auto first =
      std::async(std::launch::async, [&] { return prepare_play_session(TOKEN, executable(), 1); });
  gate.wait_first_held();
  auto second =
      std::async(std::launch::async, [&] { return prepare_play_session(TOKEN, executable(), 2); });
  gate.wait_second_waiting();
  EXPECT_EQ(call_from_main("cancel_play_verification").body, "null");
  gate.release_first();

  auto first_result = first.get();
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error(), "Play preparation was cancelled");
  EXPECT_TRUE(first_result.error().is(ErrorKind::Cancelled));
  auto second_result = second.get();
  ASSERT_TRUE(second_result) << second_result.error();
  EXPECT_EQ(second_result->state, "readyToPlay");
  EXPECT_EQ(current_play_state(), PlayState(K::ReadyToPlay));
  EXPECT_EQ(peek_live_selection()->server_selection, 2u);
}

TEST_F(PlayPreparation, BackToBackPreparationsBothSucceed) {
  auto first = prepare_play_session(TOKEN, executable(), 1);
  std::uint64_t first_sequence = peek_live_selection()->sequence;
  auto second = prepare_play_session(TOKEN, executable(), 2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->state, "readyToPlay");
  EXPECT_EQ(second->state, "readyToPlay");
  EXPECT_NE(peek_live_selection()->sequence, first_sequence);
  EXPECT_EQ(peek_live_selection()->server_selection, 2u);
}

// Stands in for the verification session, which this build never starts.
struct VerificationProbe : PendingVerification, VerificationWindowHost {
  int aborted = 0;
  CancellationToken task;
  std::vector<std::string> closed;
  void abort() override { ++aborted; }
  void close_window(std::string_view label) override { closed.emplace_back(label); }
};

// Each store hands over a fresh task token, so a cancel seen later belongs to that store.
void store_probe(const std::shared_ptr<VerificationProbe>& probe) {
  probe->task = CancellationToken();
  store_pending_verification(probe, probe->task);
  store_verification_window(probe);
}

TEST_F(PlayPreparation, PreparingAndCancellingEndThePendingVerification) {
  auto probe = std::make_shared<VerificationProbe>();
  store_probe(probe);
  ASSERT_TRUE(prepare_play_session(TOKEN, executable(), 0));
  EXPECT_EQ(probe->aborted, 1);
  EXPECT_TRUE(probe->task.cancelled());
  EXPECT_EQ(probe->closed, std::vector<std::string>{"launcher-verification"});

  store_probe(probe);
  ASSERT_FALSE(probe->task.cancelled());
  EXPECT_EQ(call_from_main("cancel_play_verification").body, "null");
  EXPECT_EQ(call_from_main("cancel_play_verification").body, "null");  // the slots are empty now
  EXPECT_EQ(probe->aborted, 2);
  EXPECT_TRUE(probe->task.cancelled());
  EXPECT_EQ(probe->closed.size(), 2u);
  EXPECT_EQ(probe.use_count(), 1);
}

TEST_F(PlayPreparation, DroppingThePendingSessionCancelsNothing) {
  auto probe = std::make_shared<VerificationProbe>();
  store_probe(probe);
  drop_pending_session();
  EXPECT_EQ(probe->aborted, 0);
  EXPECT_FALSE(probe->task.cancelled());
  EXPECT_EQ(probe->closed, std::vector<std::string>{"launcher-verification"});
  EXPECT_EQ(probe.use_count(), 1);
}

TEST_F(PlayPreparation, ClearLaunchAuthorizationRevokesEverything) {
  struct Authorization : LaunchAuthorization {};
  ASSERT_TRUE(prepare_play_session(TOKEN, executable(), 0));
  store_launch_authorization(std::make_unique<Authorization>());

  EXPECT_EQ(call_from_main("clear_launch_authorization").body, "null");
  EXPECT_EQ(current_play_state(), PlayState(K::VerificationRequired));
  EXPECT_FALSE(peek_live_selection());
  EXPECT_FALSE(take_launch_authorization());

  EXPECT_EQ(call_from_main("clear_launch_authorization").body, "null");  // nothing pending
  EXPECT_EQ(
      call_from_main("get_play_verification_status").body,
      R"({"state":"verificationRequired","message":"Verification required","playEnabled":false})");
}

TEST_F(PlayPreparation, BeginRefusesMissingArguments) {
  auto reply = call_from_main("begin_play_verification", {{"token", "token"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.body.find("gamePath"), std::string::npos) << reply.body;
  EXPECT_FALSE(peek_live_selection());
}

// With the switch on and a verification provider that cannot be reached (the build's own, in a
// test), preparing never reports a readiness it did not check, nor leaves a selection a launch
// could use.
class SwitchedOnPreparation : public test::PlayTest {
 protected:
  void SetUp() override {
    if (!PLAY_VERIFICATION_ENABLED) GTEST_SKIP() << "the verification switch is off in this build";
    PlayTest::SetUp();
  }
};

TEST_F(SwitchedOnPreparation, RefusesInsteadOfReportingReady) {
  auto reply = call_from_main("begin_play_verification",
                              {{"token", "token"}, {"gamePath", folder.path().string()}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "Verification service is temporarily unavailable");
  EXPECT_EQ(current_play_state(), PlayState(K::ServiceTemporarilyUnavailable));
  EXPECT_FALSE(peek_live_selection());
}

TEST(CancellableWait, TwoThousandWorkerTasksRacingTheirWorkAllFinish) {
  // Each caller is a worker task: the work it waits for must not queue behind the callers.
  constexpr int CALLS = 2000;
  struct Finished {
    std::atomic<int> count = 0;
    std::promise<void> all;
  };
  auto finished = std::make_shared<Finished>();
  auto all = finished->all.get_future();
  for (int i = 0; i < CALLS; ++i) {
    runtime::spawn([finished] {
      CancellationToken never;
      auto got = race_cancellation<int>(never, [] {
        std::this_thread::sleep_for(1ms);
        return 7;
      });
      if (got == 7 && ++finished->count == CALLS) finished->all.set_value();
    });
  }
  EXPECT_EQ(all.wait_for(60s), std::future_status::ready) << finished->count.load();

  CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_FALSE(race_cancellation<int>(cancelled, [] { return 1; }));
  EXPECT_FALSE(sleep_unless_cancelled(cancelled, 1h));
}

}  // namespace
}  // namespace zarn::play
