#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "self_update/build_stamp.hpp"
#include "self_update/decision.hpp"
#include "support/temp_dir.hpp"
#include "support/test_commands.hpp"

namespace zarn::self_update {
namespace {

struct StampCase {
  const char* name;
  std::string bytes;
  std::optional<std::uint64_t> found;
};

TEST(BuildStamp, ScannerTable) {
  const std::string P = "ZARN-LAUNCHER-BUILD:";
  const std::vector<StampCase> cases = {
      {"plain marker", "xx" + P + "202610161101;yy", 202610161101},
      {"bare prefix as scan key before the marker", P + "abc" + std::string(1, '\0') + P + "7;", 7},
      {"two markers, same number", P + "12;..." + P + "12;", 12},
      {"two markers, different numbers", P + "12;..." + P + "13;", std::nullopt},
      {"21 digits skipped", P + "123456789012345678901;" + P + "5;", 5},
      {"no semicolon skipped", P + "99x" + P + "5;", 5},
      {"prefix at the very end", P + "5;" + P, 5},
      {"digits at the very end", P + "5;" + P + "77", 5},
      {"20 digits too large spoils all", P + "5;" + P + "99999999999999999999;", std::nullopt},
      {"20 digits that fit", P + "18446744073709551615;", 18446744073709551615ull},
      {"number 0 is unstamped", P + "0;", std::nullopt},
      {"nothing at all", "no marker here", std::nullopt},
      {"empty number", P + ";", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_build_stamp(c.bytes), c.found) << c.name;
}

TEST(BuildStamp, ProgramCarriesItsStampAndTheCheckReadsFiles) {
  // Test builds are stamped; the stamp is what the scanner finds in its own text, and the
  // launcher hands that stamp to its self-update.
  auto launcher = test::launcher_services_copy()->running_launcher;
  EXPECT_TRUE(has_embedded_build_marker(launcher));
  EXPECT_EQ(find_build_stamp(embedded_stamp_text()).value_or(0), embedded_build_marker(launcher));

  test::TempDir dir;
  dir.write("seven", "MZ...ZARN-LAUNCHER-BUILD:7;...");
  dir.write("none", "MZ... no stamp");
  EXPECT_TRUE(check_downloaded_build(dir / "seven", 7));
  EXPECT_EQ(check_downloaded_build(dir / "seven", 8).error(),
            "The downloaded launcher is build 7, the manifest says 8");
  EXPECT_EQ(check_downloaded_build(dir / "none", 7).error(),
            "The downloaded launcher carries no build number");
  auto missing = check_downloaded_build(dir / "gone", 7);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to read " + (dir / "gone").string() +
                                          " for its build number: "))
      << missing.error();
}

TEST(BuildStamp, StampTextOfTheRunningLauncherTurnsSelfUpdateOff) {
  command::RunningLauncher launcher;
  launcher.stamp_text = "ZARN-LAUNCHER-BUILD:0;";
  EXPECT_FALSE(has_embedded_build_marker(launcher));
  launcher.stamp_text = "ZARN-LAUNCHER-BUILD:41;";
  EXPECT_EQ(embedded_build_marker(launcher), 41u);
}

const std::string RUN = "1111111111111111111111111111111111111111";
const std::string NEW = "abcdef0123456789abcdef0123456789abcdef01";
const std::string NEW_UPPER = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
const std::string KEY = "c:\\games\\zarn-launcher.exe";

AttemptEntry entry(std::string exe, std::string target, std::uint32_t attempts,
                   std::uint32_t applied) {
  return {std::move(exe), std::move(target), attempts, applied, "", 0, "failed: x"};
}

struct DecisionCase {
  const char* name;
  DecisionInputs in;
  std::vector<AttemptEntry> ledger;
  std::string expected;
};

TEST(UpdateDecision, TestsInOrderWithDebugTexts) {
  auto in = [](auto change) {
    DecisionInputs d;
    d.exe_key = KEY;
    d.running_sha1 = RUN;
    d.running_build = 100;
    d.target = UpdateTarget{NEW, 200};
    change(d);
    return d;
  };
  auto same = [](DecisionInputs&) {};
  const std::string up = "Update { target: \"" + NEW + "\", build: 200 }";
  const std::vector<DecisionCase> cases = {
      {"self-update off wins over all",
       in([](auto& d) {
         d.self_update = SelfUpdate::Off;
         d.running_build = 0;
       }),
       {},
       "Disabled"},
      {"running build 0",
       in([](auto& d) {
         d.running_build = 0;
         d.launch = Launch::RestartedByUpdater;
       }),
       {},
       "Unstamped"},
      {"restarted by the updater",
       in([](auto& d) {
         d.launch = Launch::RestartedByUpdater;
         d.running_sha1 = "";
       }),
       {},
       "RestartedThisLaunch"},
      {"running SHA-1 empty",
       in([](auto& d) {
         d.running_sha1 = "";
         d.target.reset();
       }),
       {},
       "UnknownRunningBuild"},
      {"no target", in([](auto& d) { d.target.reset(); }), {}, "NotListed"},
      {"target SHA-1 malformed", in([](auto& d) { d.target->sha1 = "abc"; }), {}, "NotListed"},
      {"running equals target whatever the builds",
       in([](auto& d) {
         d.running_sha1 = NEW_UPPER + "\n";
         d.target->build = 5;
       }),
       {},
       "UpToDate"},
      {"target without build", in([](auto& d) { d.target->build.reset(); }), {}, "Unversioned"},
      {"target build 0", in([](auto& d) { d.target->build = 0; }), {}, "Unversioned"},
      {"target build equal",
       in([](auto& d) { d.target->build = 100; }),
       {},
       "NotNewer { build: 100 }"},
      {"target build lower",
       in([](auto& d) { d.target->build = 99; }),
       {},
       "NotNewer { build: 99 }"},
      {"never attempted", in(same), {}, up},
      {"one failed attempt is retried", in(same), {entry(KEY, NEW, 1, 0)}, up},
      {"two unconfirmed attempts give up",
       in(same),
       {entry(KEY, NEW, 2, 0)},
       "GaveUp { target: \"" + NEW + "\", attempts: 2 }"},
      {"two attempts, one applied", in(same), {entry(KEY, NEW, 2, 1)}, up},
      {"three attempts give up in any case",
       in(same),
       {entry(KEY, NEW, 3, 3)},
       "GaveUp { target: \"" + NEW + "\", attempts: 3 }"},
      {"applied above attempts counts as 0", in(same), {entry(KEY, NEW, 2, 9)}, up},
      {"entry of another executable", in(same), {entry("d:\\other.exe", NEW, 5, 0)}, up},
      {"ledger target in upper case matches",
       in(same),
       {entry(KEY, " " + NEW_UPPER + " ", 2, 0)},
       "GaveUp { target: \"" + NEW + "\", attempts: 2 }"},
  };
  for (auto c : cases) {
    c.in.entries = &c.ledger;
    EXPECT_EQ(fmt_launcher_update_decision(decide_launcher_update(c.in)), c.expected) << c.name;
  }
}

TEST(UpdateDecision, UpperCaseTargetIsNormalisedInTheOutcome) {
  DecisionInputs d;
  d.exe_key = KEY;
  d.running_sha1 = RUN;
  d.running_build = 1;
  d.target = UpdateTarget{"ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD", 2};
  auto got = decide_launcher_update(d);
  ASSERT_TRUE(std::holds_alternative<decision::Update>(got));
  EXPECT_EQ(std::get<decision::Update>(got).target, "abcdefabcdefabcdefabcdefabcdefabcdefabcd");
}

TEST(LauncherEntry, FirstEntryNamedLikeTheLauncherInAnyCase) {
  using download_manager::GameFile;
  std::vector<GameFile> files(4);
  files[0].path = "bin/zarn-launcher.exe";
  files[1].path = "Zarn-Launcher.EXE";
  files[1].sha1 = "first";
  files[2].path = "zarn-launcher.exe";
  files[3].path = "Data.wz";
  auto* found = find_launcher_manifest_entry(files);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->sha1, "first");
  files.erase(files.begin() + 1, files.begin() + 3);
  EXPECT_EQ(find_launcher_manifest_entry(files), nullptr);
}

}  // namespace
}  // namespace zarn::self_update
