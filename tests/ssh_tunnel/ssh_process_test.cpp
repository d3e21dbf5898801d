#include "ssh_tunnel/ssh_process.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/clock.hpp"
#include "openssh_fixture.hpp"
#include "platform/loopback_ports.hpp"
#include "platform/owner_only_file.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::ssh_tunnel {
namespace {

namespace fs = std::filesystem;

SshTunnelGrant sample_grant(bool with_certificate) {
  SshTunnelGrant grant;
  grant.host = SecretText("203.0.113.7");
  grant.port = 2222;
  grant.username = SecretText("player-1");
  grant.host_key = SecretText("ssh-ed25519 AAAAC3Nza");
  grant.private_key = SecretText("key");
  if (with_certificate) grant.certificate = SecretText("ssh-ed25519-cert-v01@openssh.com AAAA");
  grant.expires_at = 1;
  return grant;
}

TEST(SshArguments, FixedOptionsThenKeysForwardsAndTheLogin) {
  CredentialPaths paths{"/c/identity", "/c/known_hosts", std::nullopt};
  auto plain = ssh_arguments(sample_grant(false), paths);
  EXPECT_EQ(plain.size(), 54u);
  EXPECT_EQ(std::vector<std::string>(plain.begin(), plain.begin() + 6),
            (std::vector<std::string>{"-N", "-T", "-F", "/dev/null", "-o", "BatchMode=yes"}));
  EXPECT_EQ(plain[19], R"(UserKnownHostsFile="/c/known_hosts")");
  EXPECT_EQ(plain[23], "HostKeyAlias=zarn-tunnel-gateway");
  EXPECT_EQ(std::vector<std::string>(plain.begin() + 32, plain.begin() + 36),
            (std::vector<std::string>{"-p", "2222", "-o", R"(IdentityFile="/c/identity")"}));
  auto forward = std::find(plain.begin(), plain.end(), "127.0.0.1:7577:127.0.0.1:7577");
  ASSERT_NE(forward, plain.end());
  EXPECT_EQ(*(forward - 1), "-L");
  EXPECT_EQ(plain[36 + 1], "127.0.0.1:8484:127.0.0.1:8484");
  EXPECT_EQ(plain[plain.size() - 2], "--");
  EXPECT_EQ(plain.back(), "player-1@203.0.113.7");

  paths.certificate = "/c/identity-cert.pub";
  auto certified = ssh_arguments(sample_grant(true), paths);
  EXPECT_EQ(certified.size(), 56u);
  EXPECT_EQ(certified[36], "-o");
  EXPECT_EQ(certified[37], R"(CertificateFile="/c/identity-cert.pub")");
}

// ssh reads an "-o" value as words that may be double-quoted, with backslash escapes, and
// expands "%" tokens in file paths, so a folder name the player chose must be written so.
TEST(SshArguments, FolderNamesAreQuotedAndEscapedAsSshReadsThem) {
  const std::pair<std::string, std::string> cases[] = {
      // The folder, and the folder as the quoted value carries it.
      {"/home/Ann Lee", "/home/Ann Lee"}, {"/home/100%", "/home/100%%"},
      {"/home/%d%h", "/home/%%d%%h"},     {R"(/home/say "hi")", R"(/home/say \"hi\")"},
      {"/home/O'Brien", "/home/O'Brien"}, {R"(/home/back\slash)", R"(/home/back\\slash)"},
      {"/home/~ann #1", "/home/~ann #1"},
  };
  for (const auto& [folder, quoted] : cases) {
    SCOPED_TRACE(folder);
    CredentialPaths paths{folder + "/identity", folder + "/known_hosts",
                          folder + "/identity-cert.pub"};
    auto args = ssh_arguments(sample_grant(true), paths);
    EXPECT_EQ(args[19], "UserKnownHostsFile=\"" + quoted + "/known_hosts\"");
    EXPECT_EQ(args[35], "IdentityFile=\"" + quoted + "/identity\"");
    EXPECT_EQ(args[37], "CertificateFile=\"" + quoted + "/identity-cert.pub\"");
  }
}

// ssh reads "${NAME}" in a file option as an environment variable, and nothing escapes it: a
// folder of that name would make ssh fail, or read a known_hosts of the variable's choosing.
TEST(SshArguments, APathHoldingDollarBraceIsRefused) {
  for (std::string folder :
       {"/home/Ann Lee", "/home/100$", "/home/$HOME", "/home/$ {x}", "/home/{HOME}", "/home/%d$"})
    EXPECT_FALSE(ssh_file_refusal(folder + "/known_hosts")) << folder;
  for (std::string folder : {"/home/a${HOME}b", "/home/${", "/home/x${NO_SUCH_VAR}"}) {
    auto refusal = ssh_file_refusal(folder);
    ASSERT_TRUE(refusal) << folder;
    EXPECT_EQ(*refusal, "Failed to start the secure tunnel: the tunnel credential path " + folder +
                            " holds \"${\", which ssh reads as the start of an environment "
                            "variable and cannot take as it stands");
  }
}

// The session refuses such a folder before ssh starts: nothing is installed, no credential is
// written, no mirror is asked.
TEST(SshSessionStart, ACredentialFolderHoldingDollarBraceIsRefusedBeforeAnythingElse) {
  test::UserDataFolders folders;
  const auto local = folders.root() / "a${HOME}b";
  folders.use(folders.root() / "config", local);
  test::OpensshMirror mirror(test::system_openssh_archive());
  auto grant = sample_grant(false);
  grant.expires_at = static_cast<std::uint64_t>(clock().unix_seconds()) + 3600;
  auto session = run_ssh_session(grant, mirror.source());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(),
            "Failed to start the secure tunnel: the tunnel credential path " +
                (local / "ZarnLauncher" / "tunnel").string() +
                " holds \"${\", which ssh reads as the start of an environment variable and "
                "cannot take as it stands");
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(mirror.requests(), 0u);
}

TEST(TunnelCredential, IsOwnerOnlyFromTheStartAndNeverOverwritesAFile) {
  test::TempDir dir;
  auto old_mask = ::umask(0);  // even a process that lets everyone read its files
  auto written = write_tunnel_credential(dir / "identity", "secret");
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "identity").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(*platform::is_owner_only(dir / "identity"));
  EXPECT_EQ(dir.read("identity"), "secret");

  auto again = write_tunnel_credential(dir / "identity", "other");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("Failed to create tunnel credential: ")) << again.error();
  EXPECT_EQ(dir.read("identity"), "secret");

  fs::create_symlink(dir / "elsewhere", dir / "link");
  EXPECT_FALSE(write_tunnel_credential(dir / "link", "x"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));

  dir.write("wide", "x");
  fs::permissions(dir / "wide", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(*platform::is_owner_only(dir / "wide"));
}

TEST(CredentialSweep, RemovesExpiredOrphanedAndOldFoldersOnly) {
  test::TempDir root;
  auto own = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  // A launcher process that has ended: a pid above the system's limit never runs.
  const std::string gone = "4194305";
  std::vector<Case> cases = {
      {"1-2-0", true},                 // expired by its name
      {own + "-2-9999999999", false},  // ours, not expired
      {gone + "-2-9999999999", true},  // its launcher is gone
      {"a-b-c", false},
      {"1-2-3-4", false},
  };
  for (const auto& c : cases) fs::create_directory(root / c.name);
  root.write("1-2-0-file", "x");
  fs::create_directory(root / "old");
  fs::last_write_time(root / "old", fs::file_time_type::clock::now() - std::chrono::seconds(90001));
  fs::create_symlink(root / "a-b-c", root / "5-5-0");
  sweep_credential_root(root.path());
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(root / c.name), c.removed) << c.name;
  EXPECT_FALSE(fs::exists(root / "old"));
  EXPECT_TRUE(fs::exists(root / "1-2-0-file"));
  EXPECT_TRUE(fs::is_symlink(root / "5-5-0"));
}

TEST(LoopbackPorts, AListenerCountsOnlyForTheProcessThatHoldsIt) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t size = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
  const std::uint16_t ports[] = {ntohs(at.sin_port)};
  EXPECT_EQ(platform::first_busy_loopback_port(ports), ports[0]);
  EXPECT_TRUE(platform::process_listens_on_loopback(static_cast<std::uint32_t>(::getpid()), ports));
  auto other = platform::ChildProcess::start({"/bin/sleep", {"30"}});
  ASSERT_TRUE(other);
  // Until it has started its program, the forked child still shares every socket of ours.
  auto exe = fs::path(fmt::format("/proc/{}/exe", other->pid()));
  for (int i = 0; i < 500 && fs::read_symlink(exe) == fs::read_symlink("/proc/self/exe"); ++i)
    ::usleep(2000);
  EXPECT_FALSE(platform::process_listens_on_loopback(other->pid(), ports));
  ::close(fd);
  EXPECT_FALSE(
      platform::process_listens_on_loopback(static_cast<std::uint32_t>(::getpid()), ports));
  EXPECT_EQ(platform::first_busy_loopback_port(ports), std::nullopt);
}

TEST(ChildExitText, ExitCodesAndSignals) {
  EXPECT_EQ(platform::child_exit_text({255, 0}), "exit code: 255");
  EXPECT_EQ(platform::child_exit_text({0xc0000005u, 0}), "exit code: 0xc0000005");
  EXPECT_EQ(platform::child_exit_text({std::nullopt, 9}), "signal 9");
  EXPECT_EQ(map_process_inspect_error(fail("No child processes")).error(),
            "Failed to inspect secure tunnel process: No child processes");
}

TEST(ChildProcess, RunsByAbsolutePathOnlyAndStopsItsWholeGroup) {
  EXPECT_FALSE(platform::ChildProcess::start({"sleep", {"30"}}));
  auto child = platform::ChildProcess::start({"/bin/sleep", {"30"}});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(::getpgid(static_cast<pid_t>(child->pid())), static_cast<pid_t>(child->pid()));
  EXPECT_FALSE(*child->try_wait());
  auto pid = child->pid();
  child->kill_and_wait();
  EXPECT_FALSE(fs::exists(fmt::format("/proc/{}", pid)));

  // A child started by a thread that ends at once outlives that thread.
  std::optional<platform::ChildProcess> started_elsewhere;
  std::thread([&] {
    started_elsewhere.emplace(*platform::ChildProcess::start({"/bin/sleep", {"30"}}));
  }).join();
  ::usleep(100000);
  EXPECT_FALSE(*started_elsewhere->try_wait());
  started_elsewhere.reset();

  auto quick = platform::ChildProcess::start({"/bin/false", {}});
  ASSERT_TRUE(quick);
  std::optional<platform::ChildExit> ended;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = *quick->try_wait();
    if (!ended) ::usleep(10000);
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 1u);
}

}  // namespace
}  // namespace zarn::ssh_tunnel
