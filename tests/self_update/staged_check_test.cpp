#include <gtest/gtest.h>

#include "common/output.hpp"
#include "self_update/notice.hpp"
#include "self_update/staged_update.hpp"
#include "self_update/version_check.hpp"
#include "self_update_fixture.hpp"

namespace zarn::self_update {
namespace {

using test::Fault;
using test_support::NEW_BUILD;
using test_support::present;

TEST(UpdateMarker, FormatAndParse) {
  const std::string A = "abcdef0123456789abcdef0123456789abcdef01";
  EXPECT_EQ(format_update_marker(" ABCDEF0123456789ABCDEF0123456789ABCDEF01\n", 12, 7),
            A + " 12 7");
  EXPECT_EQ(format_update_marker("  bad ", 0, 0), "bad 0 0");
  struct Case {
    std::string text;
    std::optional<UpdateMarker> parsed;
  };
  const std::vector<Case> cases = {
      {A + " 12 7", UpdateMarker{A, 12, 7}},
      {"\n" + A + "\t 12\r\n 7 \n", UpdateMarker{A, 12, 7}},
      {A, UpdateMarker{A, std::nullopt, std::nullopt}},
      {A + " +12", UpdateMarker{A, 12, std::nullopt}},
      {"ABCDEF0123456789ABCDEF0123456789ABCDEF01 1", UpdateMarker{A, 1, std::nullopt}},
      {A + " 12 7 9", std::nullopt},
      {A + " -12", std::nullopt},
      {A + " 12x", std::nullopt},
      {A + " 18446744073709551616", std::nullopt},
      {A + " ++1", std::nullopt},
      {"xyz 1 2", std::nullopt},
      {"", std::nullopt},
      {" \n ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_update_marker(c.text), c.parsed) << c.text;
}

TEST(UpdateMarker, HashAndSizeTexts) {
  const std::string A = "abcdef0123456789abcdef0123456789abcdef01";
  EXPECT_TRUE(check_launcher_hash_and_size(A, 5, " " + A, 5));
  EXPECT_TRUE(check_launcher_hash_and_size(A, 5, A, std::nullopt));
  // The size is compared first, even when the hash differs too.
  EXPECT_EQ(check_launcher_hash_and_size("x", 6, A, 5).error(),
            "The downloaded launcher has 6 bytes, the manifest says 5");
  EXPECT_EQ(check_launcher_hash_and_size("x", 5, A, 5).error(),
            "The downloaded launcher hash x does not match the manifest (" + A + ")");
}

class StagedCheck : public test_support::SelfUpdateTest {};

TEST_F(StagedCheck, GatesTouchNothing) {
  stage(published);
  use_stamp_text("ZARN-LAUNCHER-BUILD:0;");
  EXPECT_EQ(check_staged_launcher_update(services()), false);
  use_stamp_text("ZARN-LAUNCHER-BUILD:100;");
  use_restarted(true);
  EXPECT_EQ(check_staged_launcher_update(services()), false);
  EXPECT_TRUE(present(staged()) && present(marker()));
  EXPECT_EQ(manifest_requests(), 0u);
}

TEST_F(StagedCheck, MarkerAndBatchWithoutStagedUpdateAreDeleted) {
  test::write_file(marker(), "x");
  test::write_file(batch(), "x");
  test::write_file(download(), "partial");
  EXPECT_EQ(check_staged_launcher_update(services()), false);
  EXPECT_FALSE(present(marker()) || present(batch()) || present(download()));
}

TEST_F(StagedCheck, StagedCopyOfTheRunningLauncherIsClearedFirst) {
  stage(test::read_file(exe()), "garbage marker");
  test::write_file(batch(), "x");
  out::Capture lines;
  EXPECT_EQ(check_staged_launcher_update(services()), false);
  EXPECT_TRUE(lines.contains(
      "Stale launcher update matches the current executable; clearing staged updater files"));
  EXPECT_FALSE(present(staged()) || present(marker()) || present(batch()));
  EXPECT_EQ(manifest_requests(), 0u);
}

TEST_F(StagedCheck, MatchingMarkerAcceptsWithoutNetwork) {
  stage(published, format_update_marker("  " + std::string(new_sha1.size(), ' ') + new_sha1,
                                        published.size(), NEW_BUILD));
  // Upper case in the marker matches the lower-case hash of the file.
  std::string upper = new_sha1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  test::write_file(marker(), upper + " " + std::to_string(published.size()) + " 200");
  out::Capture lines;
  EXPECT_EQ(check_staged_launcher_update(services()), true);
  EXPECT_TRUE(lines.contains("Launcher update file verified offline (marker matches)"));
  EXPECT_EQ(manifest_requests(), 0u);
  EXPECT_TRUE(present(staged()) && present(marker()));
}

TEST_F(StagedCheck, MismatchingMarkerDeletesAndRecordsWithoutTryingTheManifest) {
  stage(published, format_update_marker(new_sha1, published.size() + 1, NEW_BUILD));
  out::Capture lines;
  EXPECT_EQ(check_staged_launcher_update(services()), false);
  EXPECT_TRUE(
      lines.contains("Launcher update file offline check failed: The downloaded launcher has"));
  EXPECT_FALSE(present(staged()) || present(marker()));
  EXPECT_EQ(manifest_requests(), 0u);
  auto entry = only_entry();
  EXPECT_EQ(entry.target_sha1, new_sha1);
  EXPECT_EQ(entry.from_sha1, "");
  EXPECT_TRUE(entry.outcome.starts_with("failed: The downloaded launcher has ")) << entry.outcome;
}

TEST_F(StagedCheck, MarkerWithTheSha1AloneGivesATargetWithoutBuild) {
  stage(published, new_sha1);
  out::Capture lines;
  EXPECT_EQ(check_staged_launcher_update(services()), false);
  EXPECT_TRUE(lines.contains("Removing the staged launcher update: Unversioned"));
  EXPECT_FALSE(present(staged()) || present(marker()));
}

TEST_F(StagedCheck, InvalidMarkerFallsBackOnlineAndIsRewrittenOnSuccess) {
  stage(published, new_sha1 + " -5");
  out::Capture lines;
  EXPECT_EQ(check_staged_launcher_update(services()), true);
  EXPECT_TRUE(
      lines.contains("Launcher update marker has invalid content, falling back to online check"));
  EXPECT_TRUE(
      lines.contains("Launcher update file verified (SHA1, size and build match the manifest)"));
  EXPECT_EQ(test::read_file(marker()), format_update_marker(new_sha1, published.size(), NEW_BUILD));
}

TEST_F(StagedCheck, OnlineOutcomes) {
  struct Case {
    const char* name;
    std::function<void(StagedCheck&)> arrange;
    bool staged_kept;
    std::string line;  // printed, empty: nothing special
    bool ledger_entry;
  };
  const std::vector<Case> cases = {
      {"manifest unreachable keeps the files",
       [](StagedCheck& t) {
         t.primary.fault("manifest.json", Fault::status(503));
         t.fallback.fault("manifest.json", Fault::status(503));
       },
       true, "Could not fetch manifest to verify launcher update (", false},
      {"launcher entry with build 0 deletes silently",
       [](StagedCheck& t) { t.publish(t.published, 0); }, false, "", false},
      {"no launcher entry deletes silently",
       [](StagedCheck& t) {
         t.primary.set_manifest(R"({"version":"1","files":[]})");
         t.fallback.set_manifest(R"({"version":"1","files":[]})");
       },
       false, "", false},
      {"size differs from the entry",
       [](StagedCheck& t) { t.publish(t.published, NEW_BUILD, t.published.size() + 3); }, false,
       "Launcher update file does not match the manifest: The downloaded launcher has ", false},
      {"build stamp differs from the entry", [](StagedCheck& t) { t.publish(t.published, 201); },
       false,
       "Launcher update file has the wrong build number: The downloaded launcher is build 200, "
       "the manifest says 201 — deleting",
       true},
      {"entry not newer than the running build",
       [](StagedCheck& t) {
         t.publish(test_support::launcher_program(90), 90);
         t.stage(test_support::launcher_program(90), "");
       },
       false, "Removing the staged launcher update: NotNewer { build: 90 }", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folders.roaming_launcher());
    primary.clear_faults();
    fallback.clear_faults();
    publish(test_support::launcher_program(NEW_BUILD));
    stage(published, "");  // an unreadable marker leads online without a word
    std::filesystem::remove(marker());
    c.arrange(*this);
    if (present(marker())) std::filesystem::remove(marker());
    out::Capture lines;
    EXPECT_EQ(check_staged_launcher_update(services()), false);
    EXPECT_EQ(present(staged()), c.staged_kept);
    if (!c.staged_kept) {
      EXPECT_FALSE(present(marker()));
    }
    if (!c.line.empty()) {
      EXPECT_TRUE(lines.contains(c.line));
    }
    EXPECT_EQ(load_attempt_ledger().entries.size(), c.ledger_entry ? 1u : 0u);
  }
}

TEST_F(StagedCheck, AttemptLimitKeepsTheFilesAndSetsTheNoticeEveryTime) {
  stage(published);
  AttemptLedger ledger{{{key(), new_sha1, 2, 0, "", 1, "failed: x"}}};
  ASSERT_TRUE(save_attempt_ledger(ledger));
  for (int i = 0; i < 2; ++i) {
    set_self_update_notice("other");
    out::Capture lines;
    EXPECT_EQ(check_staged_launcher_update(services()), false);
    EXPECT_TRUE(lines.contains("Staged launcher update " + new_sha1 +
                               " already tried 2 times; not applying it"));
    EXPECT_EQ(self_update_notice(), attempt_limit_notice());
    EXPECT_TRUE(present(staged()) && present(marker()));
  }
  EXPECT_TRUE(
      attempt_limit_notice().ends_with("download the latest launcher from zarnet.example."));
}

TEST_F(StagedCheck, StartUpCheckTellsTheFrontEndWhatToDo) {
  // Nothing staged, a newer build published: download.
  auto reply = launcher_self_update_check(services());
  EXPECT_EQ(reply, Json::parse(R"({"enabled":true,"action":"download","notice":null})"));

  stage(published);
  EXPECT_EQ(launcher_self_update_check(services())["action"], "apply_staged");

  // An updater restart does nothing, yet reports the notice the confirmation left.
  use_restarted(true);
  set_self_update_notice(NOT_TAKEN_EFFECT_NOTICE);
  std::size_t before = manifest_requests();
  reply = launcher_self_update_check(services());
  EXPECT_EQ(reply["action"], "none");
  EXPECT_EQ(reply["notice"], NOT_TAKEN_EFFECT_NOTICE);
  EXPECT_EQ(manifest_requests(), before);
  EXPECT_TRUE(present(staged()));

  use_restarted(false);
  use_stamp_text("ZARN-LAUNCHER-BUILD:0;");
  reply = launcher_self_update_check(services());
  EXPECT_EQ(reply, Json::parse(std::string(R"({"enabled":false,"action":"none","notice":")") +
                               NOT_TAKEN_EFFECT_NOTICE + "\"}"));
}

TEST_F(StagedCheck, StagedCheckErrorStillAsksWhetherADownloadIsDue) {
  use_executable_path(std::filesystem::path("Zarn-Launcher"));  // no folder
  EXPECT_EQ(check_staged_launcher_update(services()).error(), "Failed to get launcher directory");
  // The published-build check hashes a missing file as empty: no update, no error.
  EXPECT_EQ(launcher_self_update_check(services())["action"], "none");
  EXPECT_GE(manifest_requests(), 1u);
}

TEST_F(StagedCheck, VersionCommands) {
  out::Capture lines;
  EXPECT_EQ(check_launcher_update_available(services()), new_sha1);
  EXPECT_TRUE(lines.contains("Launcher build 200 (" + new_sha1 + ") is newer than this one (100)"));
  auto info = get_launcher_version_info(services());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->dump(), Json({{"current_sha1", running_sha1},
                                {"manifest_sha1", new_sha1},
                                {"update_available", true}})
                              .dump());

  use_restarted(true);
  std::size_t before = manifest_requests();
  EXPECT_EQ(check_launcher_update_available(services()), "");
  EXPECT_EQ(manifest_requests(), before);
  EXPECT_EQ((*get_launcher_version_info(services()))["update_available"], false);

  use_restarted(false);
  use_stamp_text("ZARN-LAUNCHER-BUILD:0;");
  before = manifest_requests();
  EXPECT_EQ(check_launcher_update_available(services()), "");
  EXPECT_EQ(manifest_requests(), before);

  use_stamp_text("ZARN-LAUNCHER-BUILD:100;");
  AttemptLedger ledger{{{key(), new_sha1, 3, 3, "", 1, "applied"}}};
  ASSERT_TRUE(save_attempt_ledger(ledger));
  EXPECT_EQ(check_launcher_update_available(services()), "");
  EXPECT_EQ(self_update_notice(), attempt_limit_notice());

  primary.fault("manifest.json", Fault::status(500));
  fallback.fault("manifest.json", Fault::status(500));
  auto failed = check_launcher_update_available(services());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Zarn download mirrors did not return the game manifest"))
      << failed.error();
}

}  // namespace
}  // namespace zarn::self_update
