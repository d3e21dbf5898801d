#include "self_update/ledger.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/output.hpp"
#include "self_update/running_launcher.hpp"
#include "support/file_size_limit.hpp"
#include "support/planted_files.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::self_update {
namespace {

const std::string A = "abcdef0123456789abcdef0123456789abcdef01";
const std::string A_UPPER = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
const std::string FROM = "1111111111111111111111111111111111111111";

TEST(Sha1Text, NormaliseAndMatch) {
  struct Case {
    std::string text;
    std::optional<std::string> normal;
  };
  const std::vector<Case> cases = {
      {A, A},
      {" \t" + A_UPPER + "\r\n", A},
      {"\u00a0" + A + "\u2003", A},  // Unicode white space counts too
      {A.substr(1), std::nullopt},
      {A + "0", std::nullopt},
      {"g" + A.substr(1), std::nullopt},
      {"", std::nullopt},
      {A.substr(0, 20) + " " + A.substr(21), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_sha1(c.text), c.normal) << c.text;
  EXPECT_TRUE(sha1_matches(A_UPPER, " " + A));
  EXPECT_FALSE(sha1_matches("xyz", "xyz"));  // equal but not valid
  EXPECT_FALSE(sha1_matches(A, FROM));
}

TEST(ExePathKey, SlashesAndCase) {
  EXPECT_EQ(normalize_exe_path("C:/Games/Zarn-Launcher.EXE"), "c:\\games\\zarn-launcher.exe");
  EXPECT_EQ(normalize_exe_path("/opt/ÄRGER/Zarn"), "\\opt\\ärger\\zarn");
  EXPECT_EQ(normalize_exe_path(std::filesystem::path("/x/\xff")), "\\x\\\xef\xbf\xbd");
}

TEST(LedgerRecording, CountsMovesAndCaps) {
  AttemptLedger ledger;
  record_update_attempt(ledger, "k", A, FROM, 10);
  record_update_attempt(ledger, "k", FROM, FROM, 11);
  record_update_attempt(ledger, "k", " " + A_UPPER, FROM, 12);
  record_update_attempt(ledger, "k", A, "not a sha", 13);
  ASSERT_EQ(ledger.entries.size(), 2u);
  const auto& last = ledger.entries.back();
  EXPECT_EQ(last, (AttemptEntry{"k", A, 3, 0, "", 13, "pending"}));
  EXPECT_EQ(ledger.entries.front().target_sha1, FROM);

  // A 17th distinct pair pushes out the oldest; an invalid target is kept trimmed and never
  // matches again.
  for (int i = 0; i < 16; ++i) record_update_attempt(ledger, "k" + std::to_string(i), A, FROM, 20);
  ASSERT_EQ(ledger.entries.size(), 16u);
  EXPECT_EQ(ledger.entries.front().exe_path, "k0");
  record_update_attempt(ledger, "bad", "  nope  ", FROM, 30);
  record_update_attempt(ledger, "bad", "nope", FROM, 31);
  EXPECT_EQ(ledger.entries.back().target_sha1, "nope");
  EXPECT_EQ(ledger.entries.back().attempts, 1u);
  EXPECT_EQ(ledger.entries[ledger.entries.size() - 2].target_sha1, "nope");

  // Twenty entries from a file are cut to the sixteen newest at the next recording.
  AttemptLedger big;
  for (int i = 0; i < 20; ++i) big.entries.push_back({"e" + std::to_string(i), A, 1, 0, "", 0, ""});
  record_update_attempt(big, "e19", A, FROM, 40);
  ASSERT_EQ(big.entries.size(), 16u);
  EXPECT_EQ(big.entries.front().exe_path, "e4");
  EXPECT_EQ(big.entries.back().exe_path, "e19");
}

TEST(LedgerRecording, OutcomeRules) {
  struct Case {
    const char* name;
    std::string before;
    std::uint32_t attempts, applied;
    std::string outcome;
    std::uint32_t applied_after;
  };
  const std::vector<Case> cases = {
      {"applied after pending", "pending", 1, 0, "applied", 1},
      {"applied after applied", "applied", 2, 1, "applied", 1},
      {"applied after a failure", "failed: x", 2, 0, "applied", 0},
      {"never above attempts", "pending", 1, 1, "applied", 1},
      {"saturates", "pending", 4294967295u, 4294967295u, "applied", 4294967295u},
      {"failure leaves the count", "pending", 1, 0, "failed: still running ", 0},
  };
  for (const auto& c : cases) {
    AttemptLedger ledger{{{"k", A, c.attempts, c.applied, "", 5, c.before}}};
    set_attempt_outcome(ledger, "k", A_UPPER, c.outcome);
    EXPECT_EQ(ledger.entries[0].applied, c.applied_after) << c.name;
    EXPECT_EQ(ledger.entries[0].outcome, c.outcome) << c.name;
    EXPECT_EQ(ledger.entries[0].last_attempt_unix, 5u) << c.name;
  }
  AttemptLedger ledger{{{"k", A, 1, 0, "", 5, "pending"}}};
  auto before = ledger;
  set_attempt_outcome(ledger, "other", A, "applied");
  EXPECT_EQ(ledger, before);
}

TEST(LedgerText, ErrorsNameTheFirstFaultTheReaderChecks) {
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "invalid type: sequence, expected struct AttemptLedger"},
      {R"({"entries":null})", "invalid type for field `entries`, expected a sequence"},
      {R"({"entries":[5]})", "invalid type: integer `5`, expected struct AttemptEntry"},
      {R"({"entries":[{"exe_path":"k"}]})", "missing field `target_sha1`"},
      {R"({"entries":[{"exe_path":1,"target_sha1":2}]})",
       "invalid type: integer `2`, expected a string for field `target_sha1`"},
      {R"({"entries":[{"target_sha1":"x","attempts":"1","outcome":2}]})",
       "invalid type: integer `2`, expected a string for field `outcome`"},
      {R"({"entries":[{"target_sha1":"x","outcome":null}]})",
       "invalid type: null, expected a string for field `outcome`"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_attempt_ledger(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

class LedgerFile : public ::testing::Test {
 protected:
  std::filesystem::path file() { return folders.roaming_launcher() / "launcher_self_update.json"; }
  void put(std::string_view text) {
    std::filesystem::create_directories(folders.roaming_launcher());
    test::write_file(file(), text);
  }
  test::UserDataFolders folders;
};

TEST_F(LedgerFile, ReadFormTable) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", 0},
      {"only target_sha1", R"({"entries":[{"target_sha1":"x"}]})", 1},
      {"unknown keys", R"({"v":1,"entries":[{"target_sha1":"x","more":[1]}]})", 1},
      {"trailing white space", "{\"entries\":[]}\n  ", 0},
      {"missing target_sha1", R"({"entries":[{"exe_path":"k"}]})", 0},
      {"duplicate key", R"({"entries":[{"target_sha1":"x","target_sha1":"y"}]})", 0},
      {"wrong type", R"({"entries":[{"target_sha1":"x","attempts":"1"}]})", 0},
      {"out of range", R"({"entries":[{"target_sha1":"x","attempts":4294967296}]})", 0},
      {"negative", R"({"entries":[{"target_sha1":"x","applied":-1}]})", 0},
      {"text after the object", R"({"entries":[{"target_sha1":"x"}]} x)", 0},
      {"not UTF-8", "{\"entries\":[{\"target_sha1\":\"\xff\"}]}", 0},
  };
  for (const auto& c : cases) {
    put(c.text);
    EXPECT_EQ(load_attempt_ledger().entries.size(), c.entries) << c.name;
  }
  put(R"({"entries":[{"target_sha1":"x"}]})");
  EXPECT_EQ(load_attempt_ledger().entries[0], (AttemptEntry{"", "x", 0, 0, "", 0, ""}));
}

TEST_F(LedgerFile, WrittenFormRoundTrip) {
  EXPECT_TRUE(load_attempt_ledger().entries.empty());  // no file yet
  ASSERT_TRUE(save_attempt_ledger({}));
  EXPECT_EQ(test::read_file(file()), "{\n  \"entries\": []\n}");
  AttemptLedger ledger{{{"c:\\z.exe", A, 2, 1, FROM, 1700000000, "applied"}}};
  ASSERT_TRUE(save_attempt_ledger(ledger));
  EXPECT_EQ(test::read_file(file()),
            "{\n  \"entries\": [\n    {\n      \"exe_path\": \"c:\\\\z.exe\",\n"
            "      \"target_sha1\": \"" +
                A +
                "\",\n      \"attempts\": 2,\n      \"applied\": 1,\n"
                "      \"from_sha1\": \"" +
                FROM +
                "\",\n      \"last_attempt_unix\": 1700000000,\n"
                "      \"outcome\": \"applied\"\n    }\n  ]\n}");
  EXPECT_EQ(load_attempt_ledger(), ledger);
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
}

TEST_F(LedgerFile, SaveFailuresLeaveTheOldFile) {
  AttemptLedger ledger{{{"k", A, 1, 0, "", 1, "pending"}}};
  ASSERT_TRUE(save_attempt_ledger(ledger));
  std::string before = test::read_file(file());

  // The rename fails onto a folder in the ledger's place: no temporary file stays behind.
  std::filesystem::path moved = file().string() + ".kept";
  std::filesystem::rename(file(), moved);
  std::filesystem::create_directories(file() / "blocker");
  auto saved = save_attempt_ledger({});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to save the launcher update ledger: "))
      << saved.error();
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
  std::filesystem::remove_all(file());
  std::filesystem::rename(moved, file());

  // The disk is full: the new file cannot be written, the ledger is untouched.
  {
    test::FileSizeLimit full(0);
    saved = save_attempt_ledger({});
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write the launcher update ledger: File too large");
  EXPECT_EQ(test::read_file(file()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.roaming_launcher()), {}), 1);

  // The config folder cannot be created: a file stands where it should be.
  folders.use(folders.root() / "plain-file" / "config", folders.root() / "data");
  test::write_file(folders.root() / "plain-file", "x");
  saved = save_attempt_ledger({});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Failed to create the launcher config folder: "))
      << saved.error();

  folders.unknown();
  EXPECT_EQ(save_attempt_ledger({}).error(), "Could not find the launcher config folder");
  EXPECT_TRUE(load_attempt_ledger().entries.empty());
}

// The ledger's temporary name was fixed, so a link planted there had its target overwritten
// and the ledger's own name became that link.
TEST_F(LedgerFile, LinksWhereTheLedgerGoesAreReplacedAndTheirTargetsLeftAlone) {
  std::filesystem::create_directories(folders.roaming_launcher());
  const auto notes = folders.root() / "notes.txt";
  const auto other = folders.root() / "other.txt";
  test::write_file(notes, "the player's notes");
  test::write_file(other, "another file of the player");
  const std::filesystem::path fixed_temporary = file().string() + ".tmp";
  std::filesystem::create_symlink(notes, fixed_temporary);
  // The ledger's own name as a link is followed only when it is the user's own.
  if (test::may_plant_for_other_account()) {
    ASSERT_TRUE(test::plant_foreign_link(other, file()));
  }
  AttemptLedger ledger{{{"k", A, 1, 0, "", 1, "pending"}}};
  ASSERT_TRUE(save_attempt_ledger(ledger));
  EXPECT_EQ(test::read_file(notes), "the player's notes");
  EXPECT_EQ(test::read_file(other), "another file of the player");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file())));
  EXPECT_EQ(load_attempt_ledger(), ledger);
}

// What stands in the ledger's place is read only when it is a regular file of a sensible
// length; anything else counts as no ledger, at once.
TEST_F(LedgerFile, AnythingButARegularFileOfSensibleLengthIsNoLedger) {
  std::filesystem::create_directories(folders.roaming_launcher());
  test::write_file(folders.root() / "notes.txt", R"({"entries":[{"target_sha1":"x"}]})");
  for (const auto& plant : test::every_plant()) {
    SCOPED_TRACE(plant.name);
    // A link to a file is followed when it is the user's own: that is another test's.
    const bool foreign_link = plant.plant == test::Plant::LinkToAFile;
    if (foreign_link && !test::may_plant_for_other_account()) continue;
    std::filesystem::remove(file());
    test::plant_at(plant.plant, file(), folders.root() / "notes.txt");
    if (foreign_link) {
      ASSERT_TRUE(test::give_to_other_account(file()));
    }
    AttemptLedger loaded;
    EXPECT_FALSE(test::waits_on_fifo(file(), [&] { loaded = load_attempt_ledger(); }));
    if (plant.plant != test::Plant::SecondName) {
      EXPECT_TRUE(loaded.entries.empty());
    }
  }
  std::filesystem::remove(file());
  put(R"({"entries":[{"target_sha1":"x"}]})" + std::string(MAX_LEDGER_BYTES, ' '));
  EXPECT_TRUE(load_attempt_ledger().entries.empty());
}

// People keep files of their settings folder as links (dotfile managers): the ledger as a
// link of the player's own is read through it, and a save replaces the file it reaches.
TEST_F(LedgerFile, ALedgerKeptAsThePlayersOwnLinkIsReadAndWrittenThroughIt) {
  const auto dotfiles = folders.root() / "dotfiles" / "launcher_self_update.json";
  std::filesystem::create_directories(dotfiles.parent_path());
  std::filesystem::create_directories(folders.roaming_launcher());
  AttemptLedger first{{{"k", A, 1, 0, "", 1, "pending"}}};
  test::write_file(dotfiles, *serialize_attempt_ledger(first));
  std::filesystem::create_symlink(dotfiles, file());
  EXPECT_EQ(load_attempt_ledger(), first);

  AttemptLedger second{{{"k", A, 2, 1, FROM, 5, "applied"}}};
  ASSERT_TRUE(save_attempt_ledger(second));
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(test::read_file(dotfiles), *serialize_attempt_ledger(second));
  EXPECT_EQ(load_attempt_ledger(), second);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles.parent_path()), {}), 1);
}

TEST_F(LedgerFile, FailedUpdateIsRecordedOrItsSaveFailurePrinted) {
  record_failed_update(this_launcher(), A_UPPER, FROM, "the staged launcher update disappeared");
  auto ledger = load_attempt_ledger();
  ASSERT_EQ(ledger.entries.size(), 1u);
  EXPECT_EQ(ledger.entries[0].target_sha1, A);
  EXPECT_EQ(ledger.entries[0].attempts, 1u);
  EXPECT_EQ(ledger.entries[0].outcome, "failed: the staged launcher update disappeared");

  folders.unknown();
  out::Capture capture;
  record_failed_update(this_launcher(), A, FROM, "x");
  EXPECT_TRUE(capture.contains(
      "Could not record the failed launcher update: Could not find the launcher config folder"));
}

}  // namespace
}  // namespace zarn::self_update
