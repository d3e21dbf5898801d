#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "access_grants/game_access_slot.hpp"
#include "common/process_state.hpp"
#include "openssh_fixture.hpp"
#include "ssh_tunnel/ssh_fallback.hpp"
#include "ssh_tunnel/ssh_process.hpp"
#include "sshd_gateway.hpp"
#include "support/user_data_folders.hpp"
#include "tunnel/fake_game_server.hpp"

namespace zarn::ssh_tunnel {
namespace {

namespace fs = std::filesystem;

// Connects to 127.0.0.1:8484 and reads the game hello that came through the forward.
std::vector<std::uint8_t> hello_through_forward() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(8484);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<std::uint8_t> got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
    std::vector<std::uint8_t> buffer(test::FakeGameServer::hello().size());
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      auto n = ::recv(fd, buffer.data() + filled, buffer.size() - filled, 0);
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    buffer.resize(filled);
    got = buffer;
  }
  ::close(fd);
  return got;
}

class SshSession : public ::testing::Test {
 protected:
  void TearDown() override { process_state::reset_all_for_tests(); }

  SshFallbackServices services() const { return {mirror_.source(), {}, "https://127.0.0.1:1/"}; }
  Result<SshSessionOutcome> run(SshTunnelGrant grant) {
    play::store_game_access_slot(std::move(grant));
    return run_ssh_tunnel(std::nullopt, 1, services());
  }
  // Nothing of a failed session is left: no ssh client and no credential folder.
  void expect_nothing_left() {
    EXPECT_TRUE(test::processes_named(openssh_install_dir()->string() + "/ssh").empty());
    std::error_code ec;
    auto root = *tunnel_credential_root();
    EXPECT_TRUE(!fs::exists(root) || fs::is_empty(root)) << root;
    EXPECT_FALSE(ssh_tunnel_process().lock()->has_value());
    EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Empty);
  }

  test::UserDataFolders folders_;
  test::OpensshMirror mirror_{test::system_openssh_archive()};
  test::SshdGateway gateway_;
};

TEST_F(SshSession, AGrantFromTheGatewayCaReachesTheGameThroughTheForward) {
  SshTunnelHandle handle(1, services());
  play::store_game_access_slot(gateway_.grant());
  auto started = start_ssh_transport(handle);
  ASSERT_TRUE(started) << started.error().message() << "\n" << gateway_.log();
  EXPECT_TRUE(ssh_transport_status(handle));
  EXPECT_EQ(hello_through_forward(), test::FakeGameServer::hello());
  EXPECT_GE(gateway_.game_connections(), 2);  // the readiness check, then ours

  auto folder = ssh_tunnel_process().lock()->value().session_folder.value();
  EXPECT_EQ(folder.filename().string().substr(0, folder.filename().string().find('-')),
            std::to_string(::getpid()));
  EXPECT_TRUE(fs::exists(folder / "identity-cert.pub"));
  EXPECT_EQ(fs::status(folder / "identity").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(play::game_access_slot_kind(), play::GameAccessSlotKind::Empty);

  // The next session is refused while this one runs.
  play::store_game_access_slot(gateway_.grant());
  EXPECT_EQ(run_ssh_tunnel(std::nullopt, 1, services()).error(),
            "A tunneled game session is already active");
  play::clear_game_access_grant();
}

// A player's home folder may be named anything: ssh must still take every credential path for
// the file it is, with no blank splitting it and no "%" or "~" expanded.
TEST_F(SshSession, CredentialPathsUnderAnOddlyNamedHomeFolderReachTheGateway) {
  const auto home = folders_.root() / "Ann O'Brien \"100%\" ~%d %h";
  folders_.use(home / ".config", home / ".local" / "share");
  auto outcome = run(gateway_.grant());
  ASSERT_TRUE(outcome) << outcome.error() << "\n" << gateway_.log();
  EXPECT_EQ(hello_through_forward(), test::FakeGameServer::hello());
  auto folder = ssh_tunnel_process().lock()->value().session_folder.value();
  EXPECT_TRUE(folder.string().starts_with(home.string())) << folder;
  EXPECT_TRUE(fs::exists(folder / "identity-cert.pub"));
}

TEST_F(SshSession, RefusedLoginsAndADeadGatewayEndWithTheClientsExit) {
  struct Case {
    const char* name;
    std::function<SshTunnelGrant()> grant;
  };
  std::vector<Case> cases = {
      {"wrong host key",
       [&] {
         auto grant = gateway_.grant();
         grant.host_key = SecretText(gateway_.foreign_host_key());
         return grant;
       }},
      {"expired certificate", [&] { return gateway_.grant("-2h:-1h"); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = run(c.grant());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Secure tunnel exited before it was ready (exit code: 255)");
    expect_nothing_left();
  }
  auto grant = gateway_.grant();
  gateway_.kill();
  auto outcome = run(std::move(grant));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Secure tunnel exited before it was ready (exit code: 255)");
  expect_nothing_left();
}

TEST_F(SshSession, SomethingElseOnTheLoginPortIsNeverTakenForTheTunnel) {
  // A squatter that even answers with a valid game hello.
  test::FakeGameServer squatter(8484);
  auto outcome = run(gateway_.grant());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Failed to start the secure tunnel: 127.0.0.1:8484 is already in use");
  expect_nothing_left();
  EXPECT_EQ(gateway_.game_connections(), 0);
}

TEST_F(SshSession, StaleFoldersAreSweptAtTheNextStart) {
  auto root = *tunnel_credential_root();
  fs::create_directories(root / "4194305-1-9999999999");  // a launcher that is gone
  fs::create_directories(root / "1-1-0");                 // expired
  test::write_file(root / "4194305-1-9999999999" / "identity", "old key");
  play::store_game_access_slot(gateway_.grant());
  auto outcome = run_ssh_tunnel(std::nullopt, 1, services());
  ASSERT_TRUE(outcome) << outcome.error();
  std::vector<fs::path> left{fs::directory_iterator(root), fs::directory_iterator()};
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], ssh_tunnel_process().lock()->value().session_folder.value());
  process_state::reset_all_for_tests();
  EXPECT_TRUE(fs::is_empty(root));
  EXPECT_TRUE(test::processes_named(openssh_install_dir()->string() + "/ssh").empty());
}

}  // namespace
}  // namespace zarn::ssh_tunnel
