#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "download_manager/manifest.hpp"
#include "platform/crypto/digest.hpp"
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
// the pipe has ended; `variable` is added to its environment.
Run run(const fs::path& program, const std::string& variable = "") {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  std::string added = variable;
  if (!added.empty()) env.push_back(added.data());
  env.push_back(nullptr);
  EXPECT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data()), 0);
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
    old_sha1 = digest::sha1_hex(test::read_file(exe()));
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
  virtual fs::path exe() const { return dir / "zarn-launcher"; }
  AttemptEntry entry() {
    auto ledger = load_attempt_ledger();
    EXPECT_EQ(ledger.entries.size(), 1u);
    return ledger.entries.empty() ? AttemptEntry{} : ledger.entries[0];
  }

  test::UserDataFolders folders;
  test::TempDir dir;
  test::StandInMirror mirror;
  std::string new_sha1, old_sha1;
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
  // The new launcher's start-up removed the old one, which the swap had set aside.
  EXPECT_FALSE(fs::exists(dir / "zarn-launcher.old"));
  EXPECT_NE(r.output.find(R"(check {"enabled":true,"action":"none","notice":null})"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(dir / "zarn-launcher.exe.update"));
  EXPECT_FALSE(fs::exists(dir / "zarn-launcher.exe.update.verified"));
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

TEST_F(SelfUpdateCycle, RestartOfTheOldBuildIsNotTakenForTheUpdate) {
  // The swap did not happen: the old build starts as if it were the new one.
  std::string key = normalize_exe_path(fs::canonical(exe()));
  AttemptLedger ledger;
  record_update_attempt(ledger, key, new_sha1, old_sha1, 5);
  ASSERT_TRUE(save_attempt_ledger(ledger));
  auto r = run(exe(), "ZARN_LAUNCHER_SELF_UPDATED= " + new_sha1 + " :4000000000");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Launcher self-update did not take effect (running " + old_sha1 + ")"),
            std::string::npos)
      << r.output;
  // The front end is told, and no update is tried in this launch.
  EXPECT_NE(r.output.find(R"(check {"enabled":true,"action":"none","notice":"The launcher update )"
                          R"(did not take effect, so this launch uses the current launcher."})"),
            std::string::npos)
      << r.output;
  auto e = entry();
  EXPECT_EQ(e.outcome, "failed: still running " + old_sha1);
  EXPECT_EQ(e.applied, 0u);
  EXPECT_EQ(digest::sha1_hex(test::read_file(exe())), old_sha1);
  EXPECT_EQ(mirror.requests("manifest.json"), 0u);
}

// A launcher whose file name leaves no room for the ".old" name beside it.
class SelfUpdateCycleLongName : public SelfUpdateCycle {
 protected:
  fs::path exe() const override { return dir / std::string(252, 'z'); }
};

TEST_F(SelfUpdateCycleLongName, SwapThatCannotSetTheOldLauncherAsideLeavesIt) {
  std::string old = test::read_file(exe());
  auto r = run(exe());
  std::string reason = "Could not move the running launcher aside: File name too long";
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("apply failed: " + reason), std::string::npos) << r.output;
  EXPECT_EQ(test::read_file(exe()), old);
  // The verified update stays staged; the ledger counts the failed attempt.
  EXPECT_EQ(test::read_file(dir / "zarn-launcher.exe.update"), test::read_file(CYCLE_LAUNCHER_NEW));
  EXPECT_TRUE(fs::exists(dir / "zarn-launcher.exe.update.verified"));
  auto e = entry();
  EXPECT_EQ(e.outcome, "failed: " + reason);
  EXPECT_EQ(e.attempts, 1u);
  EXPECT_EQ(e.from_sha1, old_sha1);
}

}  // namespace
}  // namespace zarn::self_update
