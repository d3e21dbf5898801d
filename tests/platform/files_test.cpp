#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace zarn::platform {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(Files, PrivateFileIsOwnerOnlyEvenWhenItExistedWithWiderAccess) {
  test::TempDir dir;
  dir.write("secret", "old content that is longer");
  ::chmod((dir / "secret").c_str(), 0644);
  ASSERT_TRUE(write_private_file(dir / "secret", bytes_of("new")));
  EXPECT_EQ(dir.read("secret"), "new");
  EXPECT_EQ(mode_of(dir / "secret"), 0600u);

  ASSERT_TRUE(write_private_file(dir / "fresh", bytes_of("x")));
  EXPECT_EQ(mode_of(dir / "fresh"), 0600u);
}

TEST(Files, ReplaceFileSwapsTheWholeContentAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  dir.write("settings.json", "old");
  ASSERT_TRUE(replace_file(dir / "settings.json", bytes_of("new content")));
  EXPECT_EQ(dir.read("settings.json"), "new content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, ReplaceFileKeepsPermissionsAndFollowsALink) {
  test::TempDir dir;
  dir.write("real.ini", "old");
  ::chmod((dir / "real.ini").c_str(), 0640);
  std::filesystem::create_symlink("real.ini", dir / "link.ini");
  ASSERT_TRUE(replace_file(dir / "link.ini", bytes_of("new")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(dir.read("real.ini"), "new");
  EXPECT_EQ(mode_of(dir / "real.ini"), 0640u);
}

TEST(Files, CreateFileIfAbsentNeverTouchesWhatExists) {
  test::TempDir dir;
  dir.write("taken", "mine");
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(create_file_if_absent(dir / "taken", bytes_of("new")), false);
  EXPECT_EQ(create_file_if_absent(dir / "folder", bytes_of("new")), false);
  EXPECT_EQ(create_file_if_absent(dir / "fresh", bytes_of("new")), true);
  EXPECT_EQ(dir.read("taken"), "mine");
  EXPECT_EQ(dir.read("fresh"), "new");
  EXPECT_EQ(create_file_if_absent(dir / "no" / "file", bytes_of("x")).error(),
            "No such file or directory");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(Files, FailuresGiveTheSystemCauseAndCleanUp) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(read_whole_file(dir / "missing").error(), "No such file or directory");
  EXPECT_EQ(read_whole_file(dir / "folder").error(), "Is a directory");
  EXPECT_EQ(write_private_file(dir / "no" / "file", bytes_of("x")).error(),
            "No such file or directory");
  // Replacing a folder fails at the last step; the temporary file must not stay behind.
  EXPECT_EQ(replace_file(dir / "folder", bytes_of("x")).error(), "Is a directory");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_EQ(read_whole_file(dir / "folder").error(), "Is a directory");
}

}  // namespace
}  // namespace zarn::platform
