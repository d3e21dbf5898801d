// Which entries of crash_reports are sent, skipped or refused, one small tree per case.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "crash_fixture.hpp"

namespace zarn::test {
namespace {

using namespace std::chrono_literals;

class ScanTest : public CrashUploadTest {};

void sparse_file(const fs::path& path, std::uintmax_t size) {
  write_file(path, "");
  fs::resize_file(path, size);
}

struct TreeCase {
  std::string label;
  std::function<void(CrashUploadTest&)> build;
  std::vector<Entry> want;
};

const std::string NOT_READY = "already uploaded or still being written";
const std::string FLAT_NOT_READY = "already uploaded, incomplete, or still being written";
const std::string NOT_A_REPORT = "not a grouped crash report";
const std::string NO_MINIDUMP = "missing minidump file or successful minidump_status";

std::vector<TreeCase> tree_cases() {
  using T = CrashUploadTest;
  return {
      {"a settled folder report is sent",
       [](T& t) { t.good_folder("r1"); },
       {{"r1", "uploaded", ""}}},
      {"a folder report with any uploaded.json waits",
       [](T& t) {
         t.good_folder("r1");
         t.put("r1/uploaded.json", "garbage");
       },
       {{"r1", "skipped", NOT_READY}}},
      {"a dump still being written holds the folder back",
       [](T& t) {
         t.good_folder("r1");
         t.put("r1/crash.DMP.Part", "");
       },
       {{"r1", "skipped", NOT_READY}}},
      {"an in-progress mark holds the folder back",
       [](T& t) {
         t.good_folder("r1");
         t.put("r1/In_Progress", "");
       },
       {{"r1", "skipped", NOT_READY}}},
      {"written 44 seconds ago is not settled",
       [](T& t) {
         t.good_folder("r1");
         t.age_of("r1/game.log", 44s);
       },
       {{"r1", "skipped", NOT_READY}}},
      {"written 45 seconds ago is settled",
       [](T& t) {
         t.good_folder("r1");
         t.age_of("r1/game.log", 45s);
         t.age_of("r1", 45s);
       },
       {{"r1", "uploaded", ""}}},
      {"written in the future is not settled",
       [](T& t) {
         t.good_folder("r1");
         t.age_of("r1/crash.dmp", -10s);
       },
       {{"r1", "skipped", NOT_READY}}},
      {"a folder without crash.json",
       [](T& t) { t.put("r1/crash.dmp", "MDMP"); },
       {{"r1", "invalid", "missing crash.json"}}},
      {"crash.json linked to a file elsewhere",
       [](T& t) {
         t.put("r1/crash.dmp", "MDMP");
         write_file(t.game() / "elsewhere.json", std::string(GOOD_CRASH_JSON));
         fs::create_symlink(t.game() / "elsewhere.json", t.crash() / "r1/crash.json");
         t.age_of("r1", 60s);
       },
       {{"r1", "invalid", "crash.json leaves crash report folder"}}},
      {"crash.json without exception metadata",
       [](T& t) {
         t.put("r1/crash.json", R"({"state":"exit"})");
         t.put("r1/crash.dmp", "MDMP");
       },
       {{"r1", "invalid", "missing exception metadata"}}},
      {"no dump and no successful minidump status",
       [](T& t) { t.put("r1/crash.json", GOOD_CRASH_JSON); },
       {{"r1", "invalid", NO_MINIDUMP}}},
      {"no dump but a minidump status that succeeded, state naming an exception",
       [](T& t) {
         t.put("r1/crash.json", R"({"state":"Exception","minidumpStatus":"SUCCEEDED"})");
       },
       {{"r1", "uploaded", ""}}},
      {"a dump over 256 MiB is left out, so the dump is missing",
       [](T& t) {
         t.put("r1/crash.json", GOOD_CRASH_JSON);
         sparse_file(t.crash() / "r1/big.dmp", 268'435'457);
         t.age_of("r1/big.dmp", 60s);
         t.age_of("r1", 60s);
       },
       {{"r1", "invalid", NO_MINIDUMP}}},
      {"kept files over 300 MiB together",
       [](T& t) {
         t.put("r1/crash.json", GOOD_CRASH_JSON);
         for (auto name : {"a.dmp", "b.dmp"}) {
           sparse_file(t.crash() / "r1" / name, 200'000'000);
           t.age_of(std::string("r1/") + name, 60s);
         }
         t.age_of("r1", 60s);
       },
       {{"r1", "invalid", "report exceeds total upload size limit"}}},
      {"a huge crash.json is refused before it is parsed",
       [](T& t) {
         t.put("r1/crash.json", std::string(2'097'153, ' '));
         t.put("r1/crash.dmp", "MDMP");
       },
       {{"r1", "invalid", "failed to read crash.json: the file is larger than 2097152 bytes"}}},
      {"a crash.json with a byte-order mark",
       [](T& t) { t.good_folder("r1", "\xEF\xBB\xBF" + std::string(GOOD_CRASH_JSON)); },
       {{"r1", "uploaded", ""}}},
      {"a link to a folder outside crash_reports",
       [](T& t) {
         fs::create_directories(t.game() / "outside");
         fs::create_symlink(t.game() / "outside", t.crash() / "r1");
       },
       {{"r1", "skipped", "report path leaves crash_reports directory"}}},
      {"a link to a file is no report folder",
       [](T& t) {
         t.put("r2.bin", "x");
         fs::create_symlink(t.crash() / "r2.bin", t.crash() / "r1");
       },
       {{"r2.bin", "skipped", NOT_A_REPORT},
        {"r1", "skipped", "not a grouped crash report folder"}}},
      {"a flat report is sent under its name",
       [](T& t) {
         t.put("c7.json", GOOD_CRASH_JSON);
         t.put("c7.dmp", "MDMP");
       },
       {{"c7", "uploaded", ""}}},
      {"a flat report with a marker of its name waits, whatever the marker holds",
       [](T& t) {
         t.put("c7.json", GOOD_CRASH_JSON);
         t.put("c7.dmp", "MDMP");
         t.put("c7.uploaded.json", "not json");
       },
       {{"c7.uploaded.json", "skipped", NOT_A_REPORT}, {"c7", "skipped", FLAT_NOT_READY}}},
      {"the launch's markers and exit log",
       [](T& t) {
         t.put(".launched_pid_4242.txt", "4242");
         t.put("launcher_observed_exit_4242_2027-01-15_09-00-00.log", "exit 0");
       },
       {{"launcher_observed_exit_4242_2027-01-15_09-00-00.log", "skipped", NOT_A_REPORT},
        {".launched_pid_4242", "skipped", FLAT_NOT_READY}}},
      {"the state file and a top-level uploaded.json",
       [](T& t) {
         t.put(".crash_upload_state.json", R"({"day_index":1,"successful_uploads":3})");
         t.put("UPLOADED.json", "{}");
       },
       {{".crash_upload_state.json", "skipped", NOT_A_REPORT},
        {"UPLOADED.json", "skipped", NOT_A_REPORT}}},
      {"names differing in case are two groups",
       [](T& t) {
         t.put("A1.json", GOOD_CRASH_JSON);
         t.put("A1.dmp", "MDMP");
         t.put("a1.txt", "log");
       },
       {{"A1", "uploaded", ""}, {"a1", "skipped", FLAT_NOT_READY}}},
      {"a report file whose name is not valid Unicode is not sent",
       [](T& t) {
         t.put("r1/crash.json", GOOD_CRASH_JSON);
         t.put("r1/\xff.dmp", "MDMP");
       },
       {{"r1", "failed", "invalid report file name"}}},
      {"a flat report with a broken json",
       [](T& t) {
         t.put("c8.json", "{");
         t.put("c8.dmp", "MDMP");
       },
       {{"c8", "invalid", "invalid flat crash json: "}}},
  };
}

// Entries whose reason ends in a parser's message are compared by their start.
void expect_entries(const std::vector<Entry>& got, std::vector<Entry> want) {
  ASSERT_EQ(got.size(), want.size());
  auto sorted = [](std::vector<Entry> v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const Entry& a, const Entry& b) { return a.folder_name < b.folder_name; });
    return v;
  };
  auto g = sorted(got), w = sorted(want);
  for (std::size_t i = 0; i < g.size(); ++i) {
    EXPECT_EQ(g[i].folder_name, w[i].folder_name);
    EXPECT_EQ(g[i].status, w[i].status) << g[i];
    EXPECT_TRUE(g[i].reason.starts_with(w[i].reason) &&
                (w[i].reason.ends_with(": ") || g[i].reason == w[i].reason))
        << g[i] << " wanted " << w[i];
  }
}

TEST_F(ScanTest, FixtureTrees) {
  for (const auto& c : tree_cases()) {
    SCOPED_TRACE(c.label);
    fs::remove_all(crash());
    fs::create_directories(crash());
    standin().reset();
    c.build(*this);
    auto summary = run();
    ASSERT_TRUE(summary.is_object());
    expect_entries(entries_of(summary), c.want);
    std::uint64_t uploaded = 0, failed = 0, skipped = 0, invalid = 0;
    for (const auto& e : c.want) {
      uploaded += e.status == "uploaded";
      failed += e.status == "failed";
      skipped += e.status == "skipped";
      invalid += e.status == "invalid";
    }
    EXPECT_EQ(summary["uploaded"], uploaded);
    EXPECT_EQ(summary["failed"], failed);
    EXPECT_EQ(summary["eligible"], uploaded + failed);
    EXPECT_EQ(summary["skipped"], skipped);
    EXPECT_EQ(summary["invalid"], invalid);
    EXPECT_EQ(summary["scanned"], c.want.size());
    EXPECT_EQ(uploads().size(), uploaded);
  }
}

TEST_F(ScanTest, SentFilesAreTheKeptOnes) {
  good_folder("r1");
  put("r1/notes.TXT", "notes");
  put("r1/extra.bin", "never sent");
  auto summary = run();
  ASSERT_EQ(uploads().size(), 1u);
  std::vector<std::string> names;
  std::uint64_t bytes = 0;
  for (const auto& f : uploads()[0].files()) {
    names.push_back(*f.file_name);
    bytes += f.content.size();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"crash.dmp", "crash.json", "notes.TXT"}));
  EXPECT_EQ(uploads()[0].field("total_bytes"), std::to_string(bytes));
}

// A second name inside crash_reports can reach any file of the player's on the same disk, an
// SSH key among them: such a file is passed over like a link that leaves the folder, and a
// FIFO or a device is never a report file. The rest of the report is still sent.
TEST_F(ScanTest, FilesWithASecondNameOrNotRegularAreNeverSent) {
  write_file(game() / "id_ed25519.txt", "-----BEGIN OPENSSH PRIVATE KEY-----");
  good_folder("r1");
  fs::create_hard_link(game() / "id_ed25519.txt", crash() / "r1/key.txt");
  ASSERT_EQ(::mkfifo((crash() / "r1/pipe.dmp").c_str(), 0600), 0);
  age_of("r1", 60s);
  auto summary = run();
  ASSERT_EQ(summary["uploaded"], 1) << summary.dump();
  ASSERT_EQ(uploads().size(), 1u);
  std::vector<std::string> names;
  for (const auto& f : uploads()[0].files()) {
    names.push_back(*f.file_name);
    EXPECT_EQ(f.content.find("PRIVATE KEY"), std::string::npos) << *f.file_name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"crash.dmp", "crash.json"}));

  // A flat report with such a file is refused as a whole, as one with a link leaving the
  // folder is; so is a report folder whose crash.json has a second name.
  fs::remove_all(crash());
  fs::create_directories(crash());
  standin().reset();
  put("c7.json", GOOD_CRASH_JSON);
  put("c7.dmp", "MDMP");
  fs::create_hard_link(game() / "id_ed25519.txt", crash() / "c7.txt");
  write_file(game() / "elsewhere.json", std::string(GOOD_CRASH_JSON));
  put("r2/crash.dmp", "MDMP");
  fs::create_hard_link(game() / "elsewhere.json", crash() / "r2/crash.json");
  age_of("r2", 60s);
  summary = run();
  expect_entries(entries_of(summary), {{"r2", "invalid", "crash.json leaves crash report folder"},
                                       {"c7", "invalid", "report file has more than one name"}});
  EXPECT_TRUE(uploads().empty());
}

TEST_F(ScanTest, CrashReportsThatIsALinkIsNotScanned) {
  fs::remove_all(crash());
  fs::create_directories(game() / "real_reports");
  fs::create_symlink(game() / "real_reports", crash());
  good_folder("r1");
  EXPECT_EQ(
      run().dump(),
      R"({"scanned":0,"eligible":0,"uploaded":0,"failed":0,"skipped":0,"invalid":0,"reports":[]})");
  EXPECT_TRUE(uploads().empty());
}

TEST_F(ScanTest, SecondRunSkipsWhatWasSent) {
  good_folder("r1");
  put("c7.json", GOOD_CRASH_JSON);
  put("c7.dmp", "MDMP");
  auto first = run();
  EXPECT_EQ(first["uploaded"], 2);
  auto second = run();
  EXPECT_EQ(second["uploaded"], 0);
  EXPECT_EQ(second["eligible"], 0);
  expect_entries(entries_of(second), {{"r1", "skipped", NOT_READY},
                                      {"c7.uploaded.json", "skipped", NOT_A_REPORT},
                                      {"c7", "skipped", FLAT_NOT_READY},
                                      {".crash_upload_state.json", "skipped", NOT_A_REPORT}});
  EXPECT_EQ(uploads().size(), 2u);
}

}  // namespace
}  // namespace zarn::test
