#include "ssh_tunnel/openssh_install.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "openssh_fixture.hpp"
#include "platform/archive/zip_archive.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/openssh_release.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::ssh_tunnel {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

// Everything in the version folder: the installed copy and any staging folder left behind.
std::vector<std::string> version_folder_names() {
  std::vector<std::string> names;
  auto dir = openssh_install_dir();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir->parent_path(), ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class OpensshInstall : public ::testing::Test {
 protected:
  test::UserDataFolders folders_;
  test::OpensshMirror mirror_{test::system_openssh_archive()};
};

TEST_F(OpensshInstall, InstallsTheReleaseOnceAndTrustsTheCopyAfterwards) {
  auto installed = ensure_openssh(mirror_.source());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, *openssh_install_dir() / "ssh");
  EXPECT_EQ(test::read_file(*installed), test::read_file("/usr/bin/ssh"));
  for (auto name : platform::openssh_release().entries)
    EXPECT_TRUE(fs::is_regular_file(*openssh_install_dir() / name)) << name;
  EXPECT_EQ(fs::status(*installed).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  EXPECT_EQ(version_folder_names(), std::vector<std::string>{"x64"});

  // A matching copy is used without asking the mirror again.
  ASSERT_TRUE(ensure_openssh(mirror_.source()));
  EXPECT_EQ(mirror_.requests(), 1u);

  // One altered byte of the library makes the next call replace the copy.
  test::write_file(*openssh_install_dir() / "libcrypto.so.3", "altered");
  ASSERT_TRUE(ensure_openssh(mirror_.source()));
  EXPECT_EQ(mirror_.requests(), 2u);
  EXPECT_TRUE(file_matches_sha256(*openssh_install_dir() / "libcrypto.so.3",
                                  mirror_.source().digests.library));
}

TEST_F(OpensshInstall, RefusedArchivesLeaveNothingOnDisk) {
  struct Case {
    const char* name;
    std::function<void(test::OpensshMirror&, OpensshSource&)> arrange;
    std::string message_start;
  };
  const auto good = mirror_.archive();
  std::vector<Case> cases = {
      {"wrong digest",
       [](auto&, OpensshSource& source) { source.digests.archive = digest::sha256_hex("other"); },
       "OpenSSH archive hash verification failed"},
      {"connection lost part way",
       [&](test::OpensshMirror& mirror, OpensshSource& source) {
         mirror.serve(good, good.size() / 2);
         source.digests.archive = digest::sha256_hex(good);
       },
       "Failed to read OpenSSH download: "},
      {"truncated archive with its own digest",
       [&](test::OpensshMirror& mirror, OpensshSource& source) {
         mirror.serve(good.substr(0, good.size() - 200));
         source.digests.archive = digest::sha256_hex(mirror.archive());
       },
       "OpenSSH archive was invalid: "},
      {"entry escaping its folder",
       [](test::OpensshMirror& mirror, OpensshSource& source) {
         auto entries = test::system_openssh_entries();
         entries.push_back({"OpenSSH-Linux64/../../../escaped", "x"});
         mirror.serve(test::make_zip(entries));
         source.digests.archive = digest::sha256_hex(mirror.archive());
       },
       "OpenSSH archive was invalid: "},
      {"the client stored as a link",
       [](test::OpensshMirror& mirror, OpensshSource& source) {
         auto entries = test::system_openssh_entries();
         entries[0] = {entries[0].name, "/usr/bin/ssh", true};
         mirror.serve(test::make_zip(entries));
         source.digests.archive = digest::sha256_hex(mirror.archive());
       },
       "OpenSSH archive was invalid: "},
      {"an entry missing",
       [](test::OpensshMirror& mirror, OpensshSource& source) {
         auto entries = test::system_openssh_entries();
         entries.pop_back();
         mirror.serve(test::make_zip(entries));
         source.digests.archive = digest::sha256_hex(mirror.archive());
       },
       "OpenSSH archive omitted NOTICE.txt"},
      {"files that do not match after installing",
       [](auto&, OpensshSource& source) { source.digests.program = digest::sha256_hex("other"); },
       "Downloaded OpenSSH files failed verification"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::OpensshMirror mirror(good);
    auto source = mirror.source();
    c.arrange(mirror, source);
    auto installed = ensure_openssh(source);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.message_start)) << installed.error();
    EXPECT_FALSE(fs::exists(folders_.root() / "escaped"));
    EXPECT_FALSE(fs::exists(*openssh_install_dir()));
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(openssh_install_dir()->parent_path()) ||
                version_folder_names().empty());
  }
}

TEST_F(OpensshInstall, HttpFailuresAndLimitsComeBackAsTheirTexts) {
  test::HttpServer server({test::HttpServer::Transport::Tls});
  int status = 404;
  std::optional<std::uint64_t> announced;
  server.route("GET", "/", [&](const test::ServerRequest&) {
    test::ServerResponse response;
    response.status = status;
    response.body = "x";
    response.content_length = announced;
    if (announced) response.delivery.drop_after = 1;
    return response;
  });
  auto source = mirror_.source();
  source.mirror = server.url();
  EXPECT_EQ(ensure_openssh(source).error(), "OpenSSH download returned HTTP 404");
  status = 200;
  announced = MAX_OPENSSH_ARCHIVE_BYTES + 1;
  EXPECT_EQ(ensure_openssh(source).error(), "OpenSSH download exceeded the size limit");
  folders_.unknown();
  EXPECT_EQ(ensure_openssh(source).error(), "Could not locate LocalAppData for OpenSSH");
}

TEST(ZipNames, OnlyNamesInsideTheirFolderPass) {
  for (auto name : {"OpenSSH-Linux64/ssh", "a/b/c.txt", "a..b/c", "..a"})
    EXPECT_TRUE(platform::zip_name_stays_inside(name)) << name;
  for (auto name :
       {"", "../ssh", "a/../../b", "a/..", "/etc/passwd", "C:/ssh", "c:ssh", "a\\..\\b"})
    EXPECT_FALSE(platform::zip_name_stays_inside(name)) << name;
}

TEST(FileDigest, MatchesOnlyReadableFilesWithThatDigest) {
  test::TempDir dir;
  dir.write("empty", "");
  dir.write("abc", "abc");
  EXPECT_TRUE(file_matches_sha256(dir / "empty", digest::sha256_hex("")));
  EXPECT_TRUE(file_matches_sha256(dir / "abc", digest::sha256_hex("abc")));
  EXPECT_FALSE(file_matches_sha256(dir / "abc", digest::sha256_hex("abd")));
  EXPECT_FALSE(file_matches_sha256(dir / "missing", digest::sha256_hex("")));
  EXPECT_FALSE(file_matches_sha256(dir.path(), digest::sha256_hex("")));
}

TEST(RemoveDirWithRetry, RemovesATreeAndIgnoresAMissingOne) {
  test::TempDir dir;
  fs::create_directories(dir / "a" / "b");
  dir.write("a/b/file", "x");
  remove_dir_with_retry(dir / "a");
  EXPECT_FALSE(fs::exists(dir / "a"));
  remove_dir_with_retry(dir / "a");
}

}  // namespace
}  // namespace zarn::ssh_tunnel
