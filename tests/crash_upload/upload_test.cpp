// The upload request as the web service receives it, its replies, and the markers it leaves.
#include <algorithm>
#include <future>

#include "crash_fixture.hpp"
#include "crash_upload/daily_cap.hpp"

namespace zarn::test {
namespace {

using namespace std::chrono_literals;

class UploadTest : public CrashUploadTest {};

const std::string MARKER_TEXT =
    "{\n  \"server_report_id\": \"standin-report-1\",\n  \"status\": \"uploaded\",\n"
    "  \"uploaded_at\": \"1800000000\"\n}";

TEST_F(UploadTest, FormFieldsInOrderAndNamesReadBack) {
  const std::string folder = "we\"ird\r\nname";
  const std::string dump = "mini\"dump\r\nX-Injected: yes.dmp";
  put(folder + "/crash.json",
      R"({"exceptionCode":"0xC0000005","module":"ZarnClient.exe","Exception Address":"0x1234",)"
      R"("exception_offset":"0x34","build":{"major":3},"minidumpStatus":"succeeded",)"
      R"("timestamp":1799999000,"installId":"inst-9"})");
  put(folder + "/" + dump, "MDMP\r\n--not-a-boundary\r\n");
  auto summary = run({{"userId", -5}});
  ASSERT_EQ(summary["uploaded"], 1) << summary.dump();

  auto all = uploads();
  ASSERT_EQ(all.size(), 1u);
  const auto& upload = all[0];
  ASSERT_FALSE(upload.error) << *upload.error;
  std::vector<std::pair<std::string, std::string>> want = {
      {"folder_name", folder},
      {"launcher_version", "0.1.0"},
      {"game_install_path", fs::canonical(game()).string()},
      {"os_info", "windows-x86_64"},
      {"total_bytes", std::to_string(fs::file_size(crash() / folder / "crash.json") +
                                     fs::file_size(crash() / folder / dump))},
      {"crash_timestamp", "1799999000"},
      {"exception_code", "0xC0000005"},
      {"exception_module", "ZarnClient.exe"},
      {"exception_address", "0x1234"},
      {"exception_offset", "0x34"},
      {"client_build", R"({"major":3})"},
      {"minidump_status", "succeeded"},
      {"user_id", "-5"},
      {"install_id", "inst-9"},
  };
  EXPECT_EQ(upload.text_fields(), want);
  auto files = upload.files();
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) {
    EXPECT_EQ(f.name, "files[]");
    EXPECT_EQ(f.header_lines.size(), 2u) << "a name added a header line";
    if (*f.file_name == dump) {
      EXPECT_EQ(f.content_type, "application/octet-stream");
      EXPECT_EQ(f.content, "MDMP\r\n--not-a-boundary\r\n");
    } else {
      EXPECT_EQ(*f.file_name, "crash.json");
      EXPECT_EQ(f.content_type, "application/json");
    }
  }
  for (const auto& p : upload.parts)
    if (!p.file_name) {
      EXPECT_EQ(p.header_lines.size(), 1u) << p.name;
    }
  EXPECT_EQ(upload.request.header("content-length"), std::to_string(upload.request.body.size()));
  EXPECT_EQ(upload.request.header_count("authorization"), 0u);
  EXPECT_EQ(summary["reports"][0]["report_id"], "standin-report-1");
  EXPECT_EQ(read_file(crash() / folder / "uploaded.json"), MARKER_TEXT);
}

TEST_F(UploadTest, TokenIsSentTrimmedAsBearerAndBlankTokenNotAtAll) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  t0k\t", "Bearer t0k"}, {"   ", std::nullopt}, {"", std::nullopt}};
  for (const auto& [token, header] : cases) {
    fs::remove_all(crash());
    standin().reset();
    good_folder("r1");
    auto summary = run({{"token", token}});
    ASSERT_EQ(uploads().size(), 1u) << summary.dump();
    EXPECT_EQ(uploads()[0].request.header("authorization"), header) << "token '" << token << "'";
    EXPECT_EQ(uploads()[0].field("user_id"), std::nullopt);
  }
}

TEST_F(UploadTest, RepliesAndWhatTheyLeave) {
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::string want_status;
    std::string want_reason;  // a prefix when it ends in ": "
    std::optional<std::string> want_id;
  };
  const std::vector<Case> cases = {
      {201, R"({"data":{"id":42}})", "application/json", "uploaded", "", "42"},
      {200,
       R"({"reportId":"  "})",
       "application/json",
       "failed",
       "success response missing reportId",
       {}},
      {200,
       R"({"ok":true})",
       "application/json",
       "failed",
       "success response missing reportId",
       {}},
      {500, "<html>oops</html>", "text/html", "failed", "upload failed with HTTP 500", {}},
      {413, "", "text/html", "failed", "upload failed with HTTP 413", {}},
      {200, "<html>fine</html>", "text/html", "failed", "success response was not JSON: ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fs::remove_all(crash());
    standin().reset();
    good_folder("r1");
    standin().set("POST", "/api/crash-reports", {c.status, c.body, c.content_type});
    auto summary = run();
    ASSERT_EQ(summary["reports"].size(), 1u);
    const auto& entry = summary["reports"][0];
    EXPECT_EQ(entry["status"], c.want_status);
    if (c.want_reason.empty()) {
      EXPECT_TRUE(entry["reason"].is_null());
    } else {
      std::string reason = entry["reason"];
      EXPECT_TRUE(c.want_reason.ends_with(": ")
                      ? reason.starts_with(c.want_reason) && reason.size() > c.want_reason.size()
                      : reason == c.want_reason)
          << reason;
    }
    EXPECT_EQ(entry["report_id"].is_null() ? std::nullopt
                                           : std::optional<std::string>(entry["report_id"]),
              c.want_id);
    EXPECT_EQ(summary["eligible"], 1);
    bool accepted = c.want_status == "uploaded";
    EXPECT_EQ(fs::exists(crash() / "r1/uploaded.json"), accepted);
    EXPECT_EQ(fs::exists(crash() / ".crash_upload_state.json"), accepted);
  }
}

// The form carries the player's crash data and, with a token, the Authorization header: a
// redirect must not take them to another service, however trusted.
TEST_F(UploadTest, ARedirectIsAFailedUploadAndIsNotFollowed) {
  WebStandin elsewhere;
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    fs::remove_all(crash());
    standin().reset();
    good_folder("r1");
    standin().set("POST", "/api/crash-reports",
                  StandinReply::redirect(status, elsewhere.site_root() + "api/crash-reports"));
    auto summary = run({{"token", "t0k"}});
    EXPECT_EQ(
        entries_of(summary),
        (std::vector<Entry>{{"r1", "failed", "upload failed with HTTP " + std::to_string(status)}}))
        << summary.dump();
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_FALSE(fs::exists(crash() / "r1/uploaded.json"));
  }
}

TEST_F(UploadTest, FailedUploadLeavesNoMarkerAndIsTriedNextTime) {
  good_folder("r1");
  standin().set("POST", "/api/crash-reports", StandinReply::fault_of(Fault::Drop));
  auto first = run();
  ASSERT_EQ(first["failed"], 1) << first.dump();
  EXPECT_TRUE(std::string(first["reports"][0]["reason"]).starts_with("network error: "));
  EXPECT_FALSE(fs::exists(crash() / "r1/uploaded.json"));

  standin().reset();
  auto second = run();
  EXPECT_EQ(second["uploaded"], 1) << second.dump();
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_TRUE(fs::exists(crash() / "r1/uploaded.json"));
}

TEST_F(UploadTest, MarkerThatCannotBeWrittenIsRecordedAndTheReportSentAgain) {
  good_folder("r1");
  StandinReply reply = StandinReply::json(200, R"({"reportId":"rep-7"})");
  // While the web service accepts the report, something takes the marker's name.
  reply.before_reply = [this] { fs::create_directory(crash() / "r1/uploaded.json"); };
  standin().set("POST", "/api/crash-reports", reply);
  auto first = run();
  ASSERT_EQ(entries_of(first),
            (std::vector<Entry>{{"r1", "failed",
                                 "uploaded but failed to write marker: failed to write uploaded "
                                 "marker: Is a directory"}}))
      << first.dump();
  EXPECT_EQ(first["reports"][0]["report_id"], "rep-7");
  EXPECT_EQ(first["failed"], 1);
  EXPECT_EQ(first["uploaded"], 0);
  // The accepted report still counts against the day.
  EXPECT_EQ(read_file(crash() / ".crash_upload_state.json"),
            "{\n  \"day_index\": 20833,\n  \"successful_uploads\": 1\n}");

  fs::remove(crash() / "r1/uploaded.json");
  standin().reset();
  auto second = run();
  EXPECT_EQ(second["uploaded"], 1) << second.dump();
  EXPECT_EQ(read_file(crash() / ".crash_upload_state.json"),
            "{\n  \"day_index\": 20833,\n  \"successful_uploads\": 2\n}");
}

// A link planted in the state file's place made every success fail to persist the day's
// count, so the cap stopped holding once the markers were gone. The state file now takes the
// link's place, and the file the link reached keeps its content.
TEST_F(UploadTest, StateFileThatIsALinkIsReplacedAndTheCapHolds) {
  good_folder("r1");
  write_file(game() / "victim.txt", "keep");
  fs::create_symlink(game() / "victim.txt", crash() / ".crash_upload_state.json");
  auto summary = run();
  ASSERT_EQ(summary["uploaded"], 1) << summary.dump();
  auto entries = entries_of(summary);
  EXPECT_NE(std::find(entries.begin(), entries.end(), Entry{"r1", "uploaded", ""}), entries.end())
      << "no failure to persist the day's count";
  EXPECT_EQ(read_file(game() / "victim.txt"), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(crash() / ".crash_upload_state.json")));
  EXPECT_EQ(read_file(crash() / ".crash_upload_state.json"),
            "{\n  \"day_index\": 20833,\n  \"successful_uploads\": 1\n}");
}

}  // namespace
}  // namespace zarn::test
