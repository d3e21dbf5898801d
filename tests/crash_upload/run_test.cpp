// One run at a time, and which game folder a run scans.
#include <future>
#include <thread>

#include "crash_fixture.hpp"
#include "crash_upload/upload_run.hpp"
#include "game_folder/launcher_config.hpp"

namespace zarn::test {
namespace {

using namespace std::chrono_literals;

class RunTest : public CrashUploadTest {};

const std::string EMPTY =
    R"({"scanned":0,"eligible":0,"uploaded":0,"failed":0,"skipped":0,"invalid":0,"reports":[]})";

TEST_F(RunTest, SecondRunWhileOneIsActiveAnswersEmptyAtOnce) {
  good_folder("r1");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  StandinReply reply = StandinReply::json(200, R"({"reportId":"r"})");
  reply.before_reply = [released] { released.wait_for(60s); };
  standin().set("POST", "/api/crash-reports", reply);

  auto first =
      std::async(std::launch::async, [this] { return invoke("upload_pending_crash_reports"); });
  for (int i = 0; i < 2000 && uploads().empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(uploads().size(), 1u);
  auto second = invoke("upload_pending_crash_reports", {{"token", nullptr}, {"userId", nullptr}});
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.text, EMPTY);
  release.set_value();
  auto done = first.get();
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(done.value()["uploaded"], 1);

  // Both ways out of a run clear the flag: the next run goes ahead.
  good_folder("r2");
  EXPECT_EQ(run()["uploaded"], 1);
}

TEST_F(RunTest, StartupTaskRunsWithoutToken) {
  good_folder("r1");
  crash_upload::upload_crash_reports_at_startup(current_services());
  for (int i = 0; i < 2000 && !fs::exists(crash() / "r1/uploaded.json"); ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].request.header_count("authorization"), 0u);
  EXPECT_EQ(uploads()[0].field("user_id"), std::nullopt);
}

TEST_F(RunTest, StoredFolderWithoutClientFallsBackToTheLauncherFolder) {
  fs::create_directories(root_ / "Stored/crash_reports");
  ASSERT_TRUE(game_folder::set_launcher_game_directory((root_ / "Stored").string()));
  good_folder("r1");
  auto summary = run({{"gamePath", (root_ / "Stored").string()}});
  EXPECT_EQ(summary["uploaded"], 1) << summary.dump();

  // With a client the stored folder is the one scanned.
  write_file(root_ / "Stored/ZarnClient.exe", "MZ");
  good_folder("r2");
  EXPECT_EQ(run().dump(), EMPTY);
}

TEST_F(RunTest, NoClientAnywhereGivesAnEmptySummary) {
  fs::remove(game() / "Zarn.exe");
  good_folder("r1");
  EXPECT_EQ(run({{"gamePath", game().string()}}).dump(), EMPTY);
  EXPECT_TRUE(uploads().empty());
  // That way out of a run clears the flag too.
  write_file(game() / "Zarn.exe", "MZ");
  EXPECT_EQ(run()["uploaded"], 1);
}

TEST_F(RunTest, UploadAddressIsTheServiceBaseAndCommandErrorsAreArgumentErrors) {
  good_folder("r1");
  run();
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].request.target, "/api/crash-reports");
  auto refused = invoke("upload_pending_crash_reports", {{"userId", 9223372036854775808ULL}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with(
      "invalid args `userId` for command `upload_pending_crash_reports`: "))
      << refused.text;
  EXPECT_EQ(uploads().size(), 1u);
}

}  // namespace
}  // namespace zarn::test
