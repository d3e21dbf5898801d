#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "download_manager/manifest.hpp"
#include "self_update/ledger.hpp"
#include "stand_in/mirror.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_folders.hpp"

extern char** environ;

namespace zarn::self_update {
namespace {

namespace fs = std::filesystem;
using test::Fault;

struct Run {
  int exit_code = -1;
  std::string output;  // of the started launcher and of every launcher it started in turn
};

// Runs a program with its standard output on a pipe and reads until every process holding
// the pipe has ended.
Run run(const fs::path& program) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  Run r;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) r.output.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Build 100 of the launcher in a folder of its own; the mirror publishes build 200.
class SelfUpdateCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(CYCLE_LAUNCHER_OLD, exe());
    fs::permissions(exe(), fs::perms(0755));
    std::string next = test::read_file(CYCLE_LAUNCHER_NEW);
    new_sha1 = mirror.put_object("zarn-launcher.exe", next);
    Json manifest = {{"version", "1"},
                     {"files", Json::array({{{"path", "zarn-launcher.exe"},
                                             {"size", next.size()},
                                             {"sha1", new_sha1},
                                             {"required", true},
                                             {"build", 200}}})}};
    mirror.set_manifest(manifest.dump());
    ::setenv("ZARN_TEST_CA_FILE", test::HttpServer::ca_file().c_str(), 1);
    ::setenv("ZARN_TEST_PRIMARY_MIRROR_BASE", mirror.base().c_str(), 1);
    ::setenv("ZARN_TEST_FALLBACK_MIRROR_BASE", mirror.base().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZARN_TEST_CA_FILE");
    ::unsetenv("ZARN_TEST_PRIMARY_MIRROR_BASE");
    ::unsetenv("ZARN_TEST_FALLBACK_MIRROR_BASE");
  }
  fs::path exe() const { return dir / "zarn-launcher"; }
  AttemptEntry entry() {
    auto ledger = load_attempt_ledger();
    EXPECT_EQ(ledger.entries.size(), 1u);
    return ledger.entries.empty() ? AttemptEntry{} : ledger.entries[0];
  }

  test::UserDataFolders folders;
  test::TempDir dir;
  test::StandInMirror mirror;
  std::string new_sha1;
};

TEST_F(SelfUpdateCycle, NewBuildIsDownloadedSwappedStartedAndConfirmed) {
  std::string old = test::read_file(exe());
  auto r = run(exe());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Updated launcher started (" + new_sha1 + "); exiting this one"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Launcher self-update confirmed: now running " + new_sha1),
            std::string::npos)
      << r.output;
  EXPECT_EQ(test::read_file(exe()), test::read_file(CYCLE_LAUNCHER_NEW));
  EXPECT_EQ(test::read_file(dir / "zarn-launcher.old"), old);
  EXPECT_FALSE(fs::exists(dir / "zarn-launcher.exe.update"));
  auto e = entry();
  EXPECT_EQ(e.target_sha1, new_sha1);
  EXPECT_EQ(e.outcome, "applied");
  EXPECT_EQ(e.attempts, 1u);
  EXPECT_EQ(e.applied, 1u);

  // The new build is up to date: the next start has nothing to do.
  r = run(exe());
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_NE(r.output.find("No launcher update: UpToDate"), std::string::npos) << r.output;
}

TEST_F(SelfUpdateCycle, CorruptedDownloadLeavesTheOldLauncher) {
  std::string old = test::read_file(exe());
  mirror.fault(test::StandInMirror::object_key(new_sha1, "zarn-launcher.exe"), Fault::wrong_body());
  auto r = run(exe());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(
      r.output.find("download failed: Launcher update failed after 3 attempts: The downloaded "
                    "launcher hash "),
      std::string::npos)
      << r.output;
  EXPECT_EQ(test::read_file(exe()), old);
  EXPECT_FALSE(fs::exists(dir / "zarn-launcher.exe.update"));
  EXPECT_FALSE(fs::exists(dir / "zarn-launcher.exe.update.tmp"));
  EXPECT_TRUE(entry().outcome.starts_with("failed: The downloaded launcher hash "))
      << entry().outcome;
}

}  // namespace
}  // namespace zarn::self_update
