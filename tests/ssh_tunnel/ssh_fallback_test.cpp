#include "ssh_tunnel/ssh_fallback.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "access_grants/game_access_slot.hpp"
#include "access_grants/ssh_field_checks.hpp"
#include "common/process_state.hpp"
#include "ssh_tunnel/ssh_process.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::ssh_tunnel {
namespace {

namespace fs = std::filesystem;

// Until the process is a zombie: ended, not yet collected.
void wait_until_ended(std::uint32_t pid) {
  for (int i = 0; i < 500; ++i) {
    auto stat = test::read_file(fmt::format("/proc/{}/stat", pid));
    if (stat.find(") Z") != std::string::npos) return;
    ::usleep(10000);
  }
}

class SshFallback : public ::testing::Test {
 protected:
  void TearDown() override { process_state::reset_all_for_tests(); }
  static SshFallbackServices services() {
    return {OpensshSource{{}, "https://127.0.0.1:1", {}}, {}, "https://127.0.0.1:1/"};
  }
  static void register_child(const char* program, std::vector<std::string> args,
                             std::uint64_t number, std::optional<fs::path> folder = {}) {
    auto child = platform::ChildProcess::start({program, std::move(args)});
    ASSERT_TRUE(child);
    ssh_tunnel_process().lock()->emplace(std::move(*child), std::move(folder), number);
  }
  static bool registered() { return ssh_tunnel_process().lock()->has_value(); }
  test::UserDataFolders folders_;
};

TEST_F(SshFallback, ReservedAndInvalidSelectionsTouchNothing) {
  play::store_game_access_slot(play::RefusedGameAccess{"stored refusal"});
  for (std::uint32_t selection : {5u, 6u}) {
    auto outcome = run_ssh_tunnel(std::nullopt, selection, services());
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->authorized);
    EXPECT_FALSE(outcome->registered_session);
    EXPECT_FALSE(outcome->direct_assignment);
  }
  EXPECT_EQ(run_ssh_tunnel(std::nullopt, 256, services()).error(), "Invalid live server selection");
  EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Refused);
  // 255 passes the check and reaches the stored refusal, which it consumes.
  EXPECT_EQ(run_ssh_tunnel(std::nullopt, 255, services()).error(), "stored refusal");
  EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Empty);
  EXPECT_EQ(run_ssh_tunnel(std::nullopt, 1, services()).error(),
            "Secure connection authorization is missing; sign in again before playing");
}

TEST_F(SshFallback, ARunningRegisteredClientRefusesAndAnEndedOneIsCleared) {
  play::store_game_access_slot(play::RefusedGameAccess{"stored refusal"});
  register_child("/bin/sleep", {"30"}, 7);
  EXPECT_EQ(run_ssh_tunnel(std::nullopt, 1, services()).error(),
            "A tunneled game session is already active");
  EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Refused);

  test::TempDir folder;
  fs::create_directory(folder / "session");
  register_child("/bin/true", {}, 8, folder / "session");
  wait_until_ended(ssh_tunnel_process().lock()->value().child.pid());
  EXPECT_EQ(run_ssh_tunnel(std::nullopt, 1, services()).error(), "stored refusal");
  EXPECT_FALSE(registered());
  EXPECT_FALSE(fs::exists(folder / "session"));
}

TEST_F(SshFallback, AnSshGrantIsConsumedEvenWhenItHasExpired) {
  SshTunnelGrant grant;
  grant.host = SecretText("127.0.0.1");
  grant.port = 22;
  grant.expires_at = *ssh_unix_now() + 4;
  play::store_game_access_slot(std::move(grant));
  EXPECT_EQ(run_ssh_tunnel(std::nullopt, 1, services()).error(), BAD_LIFETIME);
  EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Empty);
}

TEST_F(SshFallback, TransportStatesOfAHandle) {
  SshTunnelHandle fresh(1, services());
  EXPECT_EQ(ssh_transport_status(fresh).error(),
            tunnel::new_tunnel_error(tunnel::tunnel_code::NETWORK, "SSH fallback is not ready"));

  SshTunnelHandle reserved(5, services());
  auto started = start_ssh_transport(reserved);
  auto refused = tunnel::new_tunnel_error(tunnel::tunnel_code::REFUSED_LOCALLY,
                                          "SSH fallback was not authorized for this session");
  EXPECT_EQ(started.error(), refused);
  EXPECT_EQ(ssh_transport_status(reserved).error(), refused);
  EXPECT_TRUE(std::holds_alternative<tunnel::transport_state::Failed>(reserved.current_state()));

  SshTunnelHandle missing(1, services());
  EXPECT_EQ(start_ssh_transport(missing).error().code(), tunnel::tunnel_code::NETWORK);
  EXPECT_EQ(ssh_transport_status(missing).error().message(), "SSH fallback is not ready");
}

TEST_F(SshFallback, ReleasingAHandleStopsOnlyItsOwnSession) {
  register_child("/bin/sleep", {"30"}, 11);
  {
    SshTunnelHandle other(1, services());
    other.session_ = SshSessionOutcome{10, std::nullopt, true};
    other.set_state(tunnel::transport_state::Ready{tunnel::TransportKind::Ssh, {}});
  }
  EXPECT_TRUE(registered());
  {
    SshTunnelHandle own(1, services());
    own.session_ = SshSessionOutcome{11, std::nullopt, true};
    own.set_state(tunnel::transport_state::Ready{tunnel::TransportKind::Ssh, {}});
    EXPECT_TRUE(std::holds_alternative<tunnel::transport_state::Ready>(own.current_state()));
    EXPECT_EQ(start_ssh_transport(own).error(),
              tunnel::new_tunnel_error(tunnel::tunnel_code::REFUSED_LOCALLY,
                                       "SSH transport is already active"));
  }
  EXPECT_FALSE(registered());
}

TEST_F(SshFallback, AHandleWhoseClientEndedReportsTheLostTunnel) {
  register_child("/bin/true", {}, 12);
  SshTunnelHandle handle(1, services());
  handle.session_ = SshSessionOutcome{12, std::nullopt, true};
  handle.set_state(tunnel::transport_state::Ready{tunnel::TransportKind::Ssh, {}});
  tunnel::TunnelTransportState state;
  for (int i = 0; i < 200; ++i) {
    state = handle.current_state();
    if (std::holds_alternative<tunnel::transport_state::Failed>(state)) break;
    ::usleep(10000);
  }
  EXPECT_EQ(state, (tunnel::TunnelTransportState{tunnel::transport_state::Failed{
                       6, tunnel::TransportKind::Ssh, true,
                       "SSH tunnel was lost; restart Glimmer and log in again"}}));
  EXPECT_FALSE(registered());
}

}  // namespace
}  // namespace zarn::ssh_tunnel
