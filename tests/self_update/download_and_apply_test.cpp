#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/output.hpp"
#include "download_manager/download_state.hpp"
#include "platform/environment.hpp"
#include "self_update/apply_update.hpp"
#include "self_update/commands.hpp"
#include "self_update/notice.hpp"
#include "self_update/restart_confirmation.hpp"
#include "self_update/standalone_download.hpp"
#include "self_update_fixture.hpp"

namespace zarn::self_update {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test_support::NEW_BUILD;
using test_support::present;

namespace fs = std::filesystem;

// Bounded wait for a file that a started process writes.
bool appears(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
  return fs::exists(file);
}

class StandaloneDownload : public test_support::SelfUpdateTest {};

TEST_F(StandaloneDownload, StagesAVerifiedUpdateWithItsMarker) {
  cancel_launcher_update();  // a cancellation before the start is cleared
  test::write_file(staged(), "older staged update");
  fs::permissions(exe(), fs::perms(0750));
  out::Capture lines;
  auto done = download_launcher_update_standalone(services());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(test::read_file(staged()), published);
  EXPECT_EQ(test::read_file(marker()), format_update_marker(new_sha1, published.size(), NEW_BUILD));
  EXPECT_FALSE(present(download()));
  EXPECT_EQ(fs::status(staged()).permissions(), fs::perms(0750));
  EXPECT_TRUE(lines.contains("Standalone launcher update verified and ready (attempt 1): " +
                             staged().string()));
  EXPECT_TRUE(load_attempt_ledger().entries.empty());  // success is recorded by the apply
  // The first mirror answered; no range was asked for.
  EXPECT_EQ(primary.requests(object_key()), 1u);
  EXPECT_EQ(fallback.requests(object_key()), 0u);
  for (const auto& r : primary.received()) EXPECT_FALSE(r.header("Range"));
}

TEST_F(StandaloneDownload, RefusalsBeforeAnyDownload) {
  struct Case {
    const char* name;
    std::function<void(StandaloneDownload&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unstamped", [](auto& t) { t.use_stamp_text("none"); },
       "Launcher self-update is turned off in this build"},
      {"restarted", [](auto& t) { t.use_restarted(true); },
       "The launcher was just updated; no second update in this launch"},
      {"no launcher entry",
       [](StandaloneDownload& t) {
         t.primary.set_manifest(R"({"version":"1","files":[]})");
         t.fallback.set_manifest(R"({"version":"1","files":[]})");
       },
       "zarn-launcher.exe not found in manifest"},
      {"not newer", [](StandaloneDownload& t) { t.publish(t.published, 100); },
       "No launcher update to download (NotNewer { build: 100 })"},
      {"attempt limit",
       [](StandaloneDownload& t) {
         ASSERT_TRUE(save_attempt_ledger({{{t.key(), t.new_sha1, 2, 0, "", 1, "failed: x"}}}));
       },
       "This launcher update already failed on this PC; not downloading it again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folders.roaming_launcher());
    use_stamp_text("ZARN-LAUNCHER-BUILD:100;");
    use_restarted(false);
    publish(test_support::launcher_program(NEW_BUILD));
    c.arrange(*this);
    auto done = download_launcher_update_standalone(services());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
  }
  EXPECT_EQ(self_update_notice(), attempt_limit_notice());
  EXPECT_EQ(object_requests(), 0u);
}

TEST_F(StandaloneDownload, FailedAttemptsRetryAndGiveUp) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, Fault>> faults;  // (on primary, fault) for every request
    std::string error_start;
    bool ledger_entry;
    std::string retry_line;  // quoted from attempt 1
  };
  const std::vector<Case> cases = {
      {"network failures leave no ledger entry",
       {{true, Fault::status(500)}, {false, Fault::status(500)}},
       "Launcher update failed after 3 attempts: Server returned status: 500 Internal Server Error",
       false,
       "Launcher update download attempt 2/3 (retrying after error: Server returned status: 500 "
       "Internal Server Error)"},
      {"416 is taken as the answer; the other mirror is not asked in that attempt",
       {{true, Fault::status(416)}, {false, Fault::status(416)}},
       "Launcher update failed after 3 attempts: Server returned status: 416 Range Not Satisfiable",
       false,
       ""},
      {"a longer body fails on its size and is recorded",
       {{true, Fault::over_send(5)}, {false, Fault::over_send(5)}},
       "Launcher update failed after 3 attempts: The downloaded launcher has ",
       true,
       "(retrying after error: The downloaded launcher has "},
      {"a broken body is a network failure",
       {{true, Fault::drop_after(10)}, {false, Fault::drop_after(10)}},
       "Launcher update failed after 3 attempts: Download stream error: ",
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folders.roaming_launcher());
    primary.clear_faults();
    fallback.clear_faults();
    std::size_t primary_before = primary.requests(object_key());
    std::size_t fallback_before = fallback.requests(object_key());
    for (const auto& [on_primary, fault] : c.faults)
      (on_primary ? primary : fallback).fault(object_key(), fault);
    stage("kept", "kept marker");
    out::Capture lines;
    auto done = download_launcher_update_standalone(services());
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with(c.error_start)) << done.error();
    EXPECT_EQ(load_attempt_ledger().entries.size(), c.ledger_entry ? 1u : 0u);
    if (!c.retry_line.empty()) {
      EXPECT_TRUE(lines.contains(c.retry_line));
    }
    EXPECT_FALSE(present(download()));
    // A failed download never removes a staged update that was there.
    EXPECT_EQ(test::read_file(staged()), "kept");
    if (c.name[0] == '4') {
      // Attempt 1 asks the primary first, attempts 2 and 3 the fallback first.
      EXPECT_EQ(primary.requests(object_key()) - primary_before, 1u);
      EXPECT_EQ(fallback.requests(object_key()) - fallback_before, 2u);
    }
  }
}

TEST_F(StandaloneDownload, ProgressEventsCarryTheAttemptAndTheManifestSize) {
  // One event per 100 ms of the injectable clock, which moves only through the pause, so only
  // attempt 2's body (after a 2 s pause) gets one.
  primary.fault(object_key(), Fault::status(503), 1);
  fallback.fault(object_key(), Fault::status(503), 1);
  auto done = download_launcher_update_standalone(services());
  ASSERT_TRUE(done) << done.error();
  for (const auto& [name, payload] : events()) {
    EXPECT_EQ(name, "launcher-update-progress");
    EXPECT_EQ(payload["attempt"], 2);
    EXPECT_EQ(payload["total_bytes"], published.size());
    auto keys = std::vector<std::string>();
    for (auto it = payload.begin(); it != payload.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"attempt", "bytes_downloaded", "progress", "total_bytes"}));
  }
}

TEST_F(StandaloneDownload, CancelDuringTheBodyStopsAndLeavesNoDownloadFile) {
  primary.fault(object_key(), Fault::stall_after(8));
  // The commands' own bodies, so the cancel is seen as the command answers it.
  const command::CommandContext ctx{"download_launcher_update_standalone", "main", services()};
  auto run = std::async(std::launch::async,
                        [&ctx] { return download_launcher_update_standalone_command(ctx); });
  for (int i = 0; i < 500 && !present(download()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(cancel_launcher_update_command(ctx));
  primary.server().release_stalls();
  auto done = run.get();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Download cancelled");
  EXPECT_TRUE(done.error().is(ErrorKind::Cancelled));
  EXPECT_FALSE(present(download()));
  EXPECT_FALSE(present(staged()));
  EXPECT_TRUE(load_attempt_ledger().entries.empty());

  // Nothing of the cancelled run holds up the next one.
  primary.clear_faults();
  auto again = download_launcher_update_standalone(services());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(test::read_file(staged()), published);
}

TEST_F(StandaloneDownload, MarkerThatCannotBeWrittenTakesTheStagedUpdateAway) {
  fs::create_directories(marker() / "blocker");
  auto done = download_launcher_update_standalone(services());
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Failed to write the launcher update marker: "))
      << done.error();
  EXPECT_FALSE(present(staged()));
  auto entry = only_entry();
  EXPECT_EQ(entry.from_sha1, running_sha1);
  EXPECT_EQ(entry.outcome, "failed: " + done.error());
}

class ApplyUpdate : public test_support::SelfUpdateTest {
 public:
  fs::path old_copy() const { return launcher / "Zarn-Launcher.old"; }
};

TEST_F(ApplyUpdate, SwapsStartsTheNewLauncherAndAsksToExit) {
  stage(published);
  test::write_file(batch(), "never run");
  std::string old = test::read_file(exe());
  out::Capture lines;
  auto applied = apply_launcher_update(running());
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_TRUE(*applied);
  EXPECT_EQ(test::read_file(exe()), published);
  EXPECT_EQ(test::read_file(old_copy()), old);
  EXPECT_FALSE(present(staged()) || present(marker()) || present(batch()));
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
  EXPECT_TRUE(lines.contains("Updated launcher started (" + new_sha1 + "); exiting this one"));
  auto entry = only_entry();
  EXPECT_EQ(entry, (AttemptEntry{key(), new_sha1, 1, 0, running_sha1, 1'800'000'000, "pending"}));
  // The new launcher ran with the variable: the target and this process's id.
  ASSERT_TRUE(appears(launcher / "started"));
  EXPECT_EQ(test::read_file(launcher / "started"),
            new_sha1 + ":" + std::to_string(platform::current_process_id()));
  EXPECT_FALSE(platform::get_env("ZARN_LAUNCHER_SELF_UPDATED"));
}

TEST_F(ApplyUpdate, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(ApplyUpdate&)> arrange;
    std::optional<std::string> error;  // none: the reply is false
  };
  const std::vector<Case> cases = {
      {"unstamped", [](auto& t) { t.use_stamp_text("x"); },
       "Launcher self-update is turned off in this build"},
      {"restarted", [](auto& t) { t.use_restarted(true); }, std::nullopt},
      {"paused game download",
       [](auto&) {
         download_manager::download_state().set_status(download_manager::DownloadStatus::Paused);
       },
       "A game file download is currently in progress. Please cancel or wait for it to finish "
       "before applying the launcher update."},
      {"marker missing", [](ApplyUpdate& t) { fs::remove(t.marker()); },
       "The staged launcher update has not been verified"},
      {"marker does not parse", [](ApplyUpdate& t) { test::write_file(t.marker(), "1 2 3 4"); },
       "The staged launcher update has not been verified"},
      {"not newer",
       [](ApplyUpdate& t) {
         test::write_file(t.marker(), format_update_marker(t.new_sha1, t.published.size(), 100));
       },
       std::nullopt},
      {"attempt limit",
       [](ApplyUpdate& t) {
         ASSERT_TRUE(save_attempt_ledger({{{t.key(), t.new_sha1, 3, 1, "", 1, "failed: x"}}}));
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folders.roaming_launcher());
    download_manager::download_state().set_status(download_manager::DownloadStatus::Idle);
    use_stamp_text("ZARN-LAUNCHER-BUILD:100;");
    use_restarted(false);
    stage(published);
    auto ledger_before = load_attempt_ledger();
    c.arrange(*this);
    std::string marker_before = present(marker()) ? test::read_file(marker()) : "";
    auto applied = apply_launcher_update(running());
    if (c.error) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error(), *c.error);
    } else {
      ASSERT_TRUE(applied) << applied.error();
      EXPECT_FALSE(*applied);
    }
    EXPECT_EQ(test::read_file(exe()), test_support::launcher_program(100));
    EXPECT_EQ(test::read_file(staged()), published);
    EXPECT_EQ(present(marker()) ? test::read_file(marker()) : "", marker_before);
    EXPECT_EQ(load_attempt_ledger(),
              ledger_before.entries.empty() ? load_attempt_ledger() : ledger_before);
    EXPECT_TRUE(exit_codes().empty());
  }
  download_manager::download_state().set_status(download_manager::DownloadStatus::Idle);
}

TEST_F(ApplyUpdate, MissingOrStaleOrWrongStagedUpdate) {
  // Vanished: the marker goes and a failed attempt is recorded.
  test::write_file(marker(), format_update_marker(new_sha1, published.size(), NEW_BUILD));
  EXPECT_EQ(apply_launcher_update(running()).error(), "No launcher update file found");
  EXPECT_FALSE(present(marker()));
  EXPECT_EQ(only_entry().outcome, "failed: the staged launcher update disappeared");

  // A copy of the running launcher is cleared and the reply is false.
  stage(test::read_file(exe()));
  EXPECT_EQ(apply_launcher_update(running()), false);
  EXPECT_FALSE(present(staged()) || present(marker()));

  // A file other than the marker names fails the first verification.
  fs::remove_all(folders.roaming_launcher());
  stage(published + "tampered", format_update_marker(new_sha1, published.size(), NEW_BUILD));
  auto applied = apply_launcher_update(running());
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().starts_with("The downloaded launcher has ")) << applied.error();
  EXPECT_FALSE(present(staged()) || present(marker()));
  EXPECT_EQ(only_entry().from_sha1, running_sha1);
  EXPECT_EQ(test::read_file(exe()), test_support::launcher_program(100));
}

TEST_F(ApplyUpdate, MarkerWithoutSizeComparesTheSha1Only) {
  stage(published, new_sha1);
  // Without a build the target is unversioned: nothing to apply.
  EXPECT_EQ(apply_launcher_update(running()), false);
  EXPECT_TRUE(present(staged()));
}

TEST_F(ApplyUpdate, UnwritableLedgerSkipsTheUpdate) {
  stage(published);
  fs::create_directories(folders.roaming_launcher() / "launcher_self_update.json" / "x");
  auto applied = apply_launcher_update(running());
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().starts_with(
      "Launcher update skipped: the attempt could not be recorded (Failed to save"))
      << applied.error();
  EXPECT_EQ(test::read_file(exe()), test_support::launcher_program(100));
  EXPECT_TRUE(present(staged()) && present(marker()));
}

TEST_F(ApplyUpdate, OldLeftoverThatCannotGoUsesTheProcessIdName) {
  stage(published);
  fs::create_directories(old_copy() / "held");  // a folder: it cannot be deleted as a file
  auto applied = apply_launcher_update(running());
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(test::read_file(
                launcher / ("Zarn-Launcher.old-" + std::to_string(platform::current_process_id()))),
            test_support::launcher_program(100));
  EXPECT_EQ(test::read_file(exe()), published);
}

TEST_F(ApplyUpdate, FailuresAfterRecordingLeaveTheOldLauncherAndAFailedEntry) {
  struct Case {
    const char* name;
    std::function<void(ApplyUpdate&)> arrange;
    std::string error_start;
    bool staged_after;
  };
  const std::vector<Case> cases = {
      {"aside names both blocked",
       [](ApplyUpdate& t) {
         fs::create_directories(t.old_copy() / "held");
         fs::create_directories(
             t.launcher / ("Zarn-Launcher.old-" + std::to_string(platform::current_process_id())) /
             "held");
       },
       "Could not move the running launcher aside: ", true},
      {"new launcher cannot start",
       [](ApplyUpdate& t) { fs::permissions(t.staged(), fs::perms(0644)); },
       "Could not start the updated launcher: Permission denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folders.roaming_launcher());
    for (const auto& e : fs::directory_iterator(launcher))
      if (e.path() != exe()) fs::remove_all(e.path());
    stage(published);
    c.arrange(*this);
    auto applied = apply_launcher_update(running());
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().starts_with(c.error_start)) << applied.error();
    EXPECT_EQ(test::read_file(exe()), test_support::launcher_program(100));
    EXPECT_EQ(present(staged()), c.staged_after);
    if (c.staged_after) {
      EXPECT_EQ(test::read_file(staged()), published);
      EXPECT_EQ(read_update_marker(marker()),
                (UpdateMarker{new_sha1, published.size(), NEW_BUILD}));
    }
    auto entry = only_entry();
    EXPECT_EQ(entry.attempts, 1u);
    EXPECT_EQ(entry.outcome, "failed: " + applied.error());
    EXPECT_TRUE(exit_codes().empty());
  }
}

TEST_F(ApplyUpdate, UndoKeepsAProgramAtTheLauncherPath) {
  fs::path old = launcher / "old-copy";
  test::write_file(old, "old");
  test::write_file(exe(), "new");
  swap_into_place(exe(), staged(), old);
  EXPECT_EQ(test::read_file(exe()), "old");
  EXPECT_EQ(test::read_file(staged()), "new");
  EXPECT_FALSE(present(old));
}

class RestartConfirmation : public test_support::SelfUpdateTest {
 protected:
  void pending(const std::string& target) {
    AttemptLedger ledger;
    record_update_attempt(ledger, key(), target, "", 5);
    ASSERT_TRUE(save_attempt_ledger(ledger));
  }
};

TEST_F(RestartConfirmation, OutcomesTable) {
  struct Case {
    const char* name;
    std::optional<std::string> expected;  // the record's hash; none: invalid in the variable
    bool exe_readable;
    std::string line;
    std::string outcome;
    bool notice;
  };
  std::string upper = running_sha1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Case> cases = {
      {"the expected build runs", running_sha1, true,
       "Launcher self-update confirmed: now running " + running_sha1, "applied", false},
      {"the old build runs again", new_sha1, true,
       "Launcher self-update did not take effect (running " + running_sha1 + ")",
       "failed: still running " + running_sha1, true},
      {"the executable cannot be hashed", running_sha1, false,
       "Launcher self-update did not take effect (running )", "failed: still running ", true},
      {"invalid hash in the variable", std::nullopt, true,
       "Launcher self-update did not take effect (running " + running_sha1 + ")", "pending", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    process_state::reset_all_for_tests();
    fs::remove_all(folders.roaming_launcher());
    std::string target = c.expected.value_or(running_sha1);
    pending(target);
    fs::path where = c.exe_readable ? exe() : launcher / "gone";
    use_executable_path(where);
    std::string key_of = normalize_exe_path(where);
    if (!c.exe_readable) {
      AttemptLedger ledger;
      record_update_attempt(ledger, key_of, target, "", 5);
      ASSERT_TRUE(save_attempt_ledger(ledger));
    }
    out::Capture lines;
    // A process id that no longer exists: no wait.
    confirm_self_update_restart(SelfUpdateRestart{c.expected, 4'000'000'000u}, where);
    EXPECT_EQ(lines.lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(only_entry().outcome, c.outcome);
    EXPECT_EQ(only_entry().applied, c.outcome == "applied" ? 1u : 0u);
    EXPECT_EQ(self_update_notice().has_value(), c.notice);
    if (c.notice) {
      EXPECT_EQ(self_update_notice(), NOT_TAKEN_EFFECT_NOTICE);
    }
  }
}

TEST_F(RestartConfirmation, NoEntryLeavesTheLedgerAsItWas) {
  ASSERT_TRUE(save_attempt_ledger({}));
  confirm_self_update_restart(SelfUpdateRestart{running_sha1, std::nullopt}, exe());
  EXPECT_EQ(test::read_file(folders.roaming_launcher() / "launcher_self_update.json"),
            "{\n  \"entries\": []\n}");
  confirm_self_update_restart(SelfUpdateRestart{new_sha1, std::nullopt}, exe());
  EXPECT_EQ(self_update_notice(), NOT_TAKEN_EFFECT_NOTICE);
}

}  // namespace
}  // namespace zarn::self_update
