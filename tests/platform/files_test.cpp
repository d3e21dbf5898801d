#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_size_limit.hpp"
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

TEST(Files, PrivateFileReplacesALinkOrSecondNameAndNeverWritesThrough) {
  using Plant = void (*)(const std::filesystem::path&, const std::filesystem::path&);
  const std::pair<const char*, Plant> plants[] = {
      {"symbolic link",
       [](const auto& to, const auto& at) { std::filesystem::create_symlink(to, at); }},
      {"hard link",
       [](const auto& to, const auto& at) { std::filesystem::create_hard_link(to, at); }},
  };
  for (const auto& [kind, plant] : plants) {
    SCOPED_TRACE(kind);
    test::TempDir dir;
    dir.write("players-own.txt", "the player's own file");
    ::chmod((dir / "players-own.txt").c_str(), 0644);
    plant(dir / "players-own.txt", dir / "secret");
    ASSERT_TRUE(write_private_file(dir / "secret", bytes_of("login")));
    EXPECT_EQ(dir.read("players-own.txt"), "the player's own file");
    EXPECT_EQ(mode_of(dir / "players-own.txt"), 0644u);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "secret")));
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "secret"), 1u);
    EXPECT_EQ(dir.read("secret"), "login");
    EXPECT_EQ(mode_of(dir / "secret"), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  }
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

TEST(Files, CheckedReadRefusesALinkAnotherFileAndTooManyBytes) {
  test::TempDir dir;
  dir.write("report.dmp", "MDMP");
  dir.write("private.txt", "the user's own");
  auto seen = file_identity(dir / "report.dmp");
  ASSERT_TRUE(seen);
  EXPECT_EQ(read_checked_file(dir / "report.dmp", *seen, 4), "MDMP");
  EXPECT_EQ(read_checked_file(dir / "report.dmp", *seen, 3).error(),
            "the file is larger than 3 bytes");

  // The examined file is swapped for a link, then for another file of the same name. It is
  // kept aside, so its inode cannot be handed to the newcomer.
  std::filesystem::rename(dir / "report.dmp", dir / "report.old");
  std::filesystem::create_symlink(dir / "private.txt", dir / "report.dmp");
  EXPECT_EQ(read_checked_file(dir / "report.dmp", *seen, 100).error(),
            "the path is a symbolic link");
  EXPECT_EQ(read_checked_file(dir / "report.dmp", std::nullopt, 100).error(),
            "the path is a symbolic link");
  std::filesystem::copy_file(dir / "private.txt", dir / "report.new");
  std::filesystem::rename(dir / "report.new", dir / "report.dmp");
  EXPECT_EQ(read_checked_file(dir / "report.dmp", *seen, 100).error(),
            "the file was replaced after it was examined");

  EXPECT_FALSE(read_checked_file(dir.path(), std::nullopt, 100));
  EXPECT_FALSE(read_checked_file(dir / "missing", std::nullopt, 100));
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

TEST(Files, OutputFileStartsOverOrAppendsAndInputFileReadsItBackInBlocks) {
  test::TempDir dir;
  auto write = [&](std::string_view text, OutputFile::Mode mode) {
    auto out = OutputFile::open(dir / "f", mode);
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write(text));
    ASSERT_TRUE(out->close());
  };
  write("abc", OutputFile::Mode::Truncate);
  write("def", OutputFile::Mode::Append);
  EXPECT_EQ(dir.read("f"), "abcdef");

  auto in = InputFile::open(dir / "f");
  ASSERT_TRUE(in) << in.error();
  char block[4];
  std::vector<std::string> pieces;
  for (;;) {
    auto n = in->read(block);
    ASSERT_TRUE(n) << n.error();
    if (*n == 0) break;
    pieces.emplace_back(block, *n);
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "ef"}));

  write("x", OutputFile::Mode::Truncate);
  EXPECT_EQ(dir.read("f"), "x");
}

TEST(Files, StreamFailuresAreFileErrorsWithTheSystemCause) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  auto nowhere = OutputFile::open(dir / "no" / "f", OutputFile::Mode::Truncate);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "No such file or directory");
  EXPECT_TRUE(nowhere.error().is(ErrorKind::Io));

  auto folder = InputFile::open(dir / "folder");
  ASSERT_TRUE(folder);
  char block[16];
  auto read = folder->read(block);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Is a directory");
  EXPECT_TRUE(read.error().is(ErrorKind::Io));

  // Bytes held back in the buffer fail when they are flushed: the close reports it.
  auto full = OutputFile::open(dir / "full", OutputFile::Mode::Truncate);
  ASSERT_TRUE(full);
  ASSERT_TRUE(full->write(std::string(100, 'x')));
  Status closed;
  {
    test::FileSizeLimit limit(10);
    closed = full->close();
  }
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "File too large");
}

TEST(Files, OutputFileNeverWritesThroughALinkOrIntoAnythingButARegularFile) {
  test::TempDir dir;
  test::TempDir elsewhere;
  elsewhere.write("victim", "precious");
  std::filesystem::create_symlink(elsewhere / "victim", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (auto mode : {OutputFile::Mode::Truncate, OutputFile::Mode::Append}) {
    auto linked = OutputFile::open(dir / "link", mode);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "Too many levels of symbolic links");
    // A FIFO without a reader and a device are refused at once, neither waited on nor written.
    for (const std::filesystem::path& other : {dir / "fifo", std::filesystem::path("/dev/null")}) {
      auto opened = OutputFile::open(other, mode);
      ASSERT_FALSE(opened) << other;
      EXPECT_TRUE(opened.error() == "Not a regular file" ||
                  opened.error() == "No such device or address")
          << opened.error();
    }
  }
  EXPECT_EQ(elsewhere.read("victim"), "precious");
}

TEST(Files, FileLockRefusesEveryOtherOpeningUntilDropped) {
  test::TempDir dir;
  auto lock_path = dir / "run.lock";
  // The answer of another process: 0 when it got the lock, 1 when refused.
  auto other_process_gets_it = [&] {
    pid_t child = ::fork();
    if (child == 0) {
      auto got = FileLock::try_acquire(lock_path);
      ::_exit(got && *got ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  {
    auto held = FileLock::try_acquire(lock_path);
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(*held);
    auto second = FileLock::try_acquire(lock_path);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second);
    EXPECT_FALSE(other_process_gets_it());
  }
  EXPECT_TRUE(other_process_gets_it());
  auto again = FileLock::try_acquire(lock_path);
  ASSERT_TRUE(again && *again);

  std::filesystem::create_symlink(dir / "elsewhere", dir / "link.lock");
  EXPECT_FALSE(FileLock::try_acquire(dir / "link.lock"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(Files, QuietRemovalsTakeOnlyWhatTheyAreFor) {
  enum class Remover { Entry, FileOnly, Tree };
  struct Case {
    const char* name;
    Remover remover;
    std::string kind;  // what is at the path: "file", "empty folder", "full folder", "link"
    bool gone;
  };
  const Case cases[] = {
      {"entry: file", Remover::Entry, "file", true},
      {"entry: empty folder", Remover::Entry, "empty folder", true},
      {"entry: full folder", Remover::Entry, "full folder", false},
      {"file only: file", Remover::FileOnly, "file", true},
      {"file only: empty folder", Remover::FileOnly, "empty folder", false},
      {"file only: link to a folder", Remover::FileOnly, "link", true},
      {"tree: full folder", Remover::Tree, "full folder", true},
      {"entry: nothing there", Remover::Entry, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir / "it";
    if (c.kind == "file") dir.write("it", "x");
    if (c.kind == "empty folder") std::filesystem::create_directory(path);
    if (c.kind == "full folder") {
      std::filesystem::create_directory(path);
      dir.write("it/inside", "x");
    }
    if (c.kind == "link") {
      std::filesystem::create_directory(dir / "target");
      std::filesystem::create_directory_symlink(dir / "target", path);
    }
    switch (c.remover) {
      case Remover::Entry:
        remove_quietly(path);
        break;
      case Remover::FileOnly:
        remove_file_quietly(path);
        break;
      case Remover::Tree:
        remove_tree_quietly(path);
        break;
    }
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(path)), c.gone);
    if (c.kind == "link") {
      EXPECT_TRUE(std::filesystem::is_directory(dir / "target"));
    }
  }
}

}  // namespace
}  // namespace zarn::platform
