#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "main/url_command.hpp"
#include "support/temp_dir.hpp"

namespace zarn::command {
namespace {

using zarn::test::TempDir;

// A desktop of our own under temporary XDG folders: https links go to a recording handler
// that writes down how many arguments it got and the first one; http links go to a handler
// whose program does not exist.
class OpenUrlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    auto data = dir_->path() / "data";
    auto config = dir_->path() / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    auto recorder = dir_->path() / "recorder";
    zarn::test::write_file(recorder, "#!/bin/sh\nout='" + (dir_->path() / "seen").string() +
                                         "'\nprintf '%s\\n%s' \"$#\" \"$1\" > \"$out.tmp\"\n"
                                         "mv \"$out.tmp\" \"$out\"\n");
    ::chmod(recorder.c_str(), 0755);
    zarn::test::write_file(data / "applications" / "zarn-recorder.desktop",
                           "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                               recorder.string() +
                               " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
    zarn::test::write_file(data / "applications" / "zarn-missing.desktop",
                           "[Desktop Entry]\nType=Application\nName=Missing\nExec=" +
                               (dir_->path() / "no-such-program").string() +
                               " %u\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n");
    zarn::test::write_file(config / "mimeapps.list",
                           "[Default Applications]\n"
                           "x-scheme-handler/https=zarn-recorder.desktop\n"
                           "x-scheme-handler/http=zarn-missing.desktop\n");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir_->path() / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir_->path() / "none").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  static void TearDownTestSuite() { delete dir_; }

  // What the handler recorded; waits a bounded time because the handler runs on its own.
  static std::string wait_for_record() {
    auto seen = dir_->path() / "seen";
    for (int i = 0; i < 2000 && !std::filesystem::exists(seen); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(seen) ? zarn::test::read_file(seen) : "<handler never ran>";
  }

  static TempDir* dir_;
};

TempDir* OpenUrlTest::dir_ = nullptr;

TEST_F(OpenUrlTest, UrlReachesTheHandlerWholeAsOneArgument) {
  const std::string url =
      "https://example.com/vote?site=1&user=\"ann\"&note='hi there'&x=$(id)&y=`id`;z=%20";
  ASSERT_TRUE(open_url(url));
  EXPECT_EQ(wait_for_record(), "1\n" + url);
}

TEST_F(OpenUrlTest, HandlerThatCannotStartIsAnError) {
  auto opened = open_url("http://example.com/");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("Failed to open URL: ")) << opened.error();
  EXPECT_GT(opened.error().size(), std::string_view("Failed to open URL: ").size());
}

TEST_F(OpenUrlTest, CapitalSchemeIsRefusedAndNothingStarts) {
  EXPECT_EQ(open_url("HTTPS://example.com/").error(), URL_SCHEME_REFUSED);
}

}  // namespace
}  // namespace zarn::command
