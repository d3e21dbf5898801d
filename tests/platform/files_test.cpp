#include "platform/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_size_limit.hpp"
#include "support/planted_files.hpp"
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

// What another program may leave at one of our names: a link to a file of the player's, a second
// name of it, or a link to where a file may come later.
using Plant = void (*)(const std::filesystem::path& target, const std::filesystem::path& at);
const std::pair<const char*, Plant> PLANTS[] = {
    {"symbolic link",
     [](const auto& to, const auto& at) { std::filesystem::create_symlink(to, at); }},
    {"hard link",
     [](const auto& to, const auto& at) { std::filesystem::create_hard_link(to, at); }},
    {"dangling link",
     [](const auto& to, const auto& at) {
       std::filesystem::create_symlink(to.parent_path() / "nothing-yet", at);
     }},
};

TEST(Files, PrivateFileReplacesALinkOrSecondNameAndNeverWritesThrough) {
  for (const auto& [kind, plant] : PLANTS) {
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

TEST(Files, ReplaceFileKeepsTheBitsOfTheUsersOwnFile) {
  test::TempDir dir;
  dir.write("real.ini", "old");
  ::chmod((dir / "real.ini").c_str(), 0640);
  ASSERT_TRUE(replace_file(dir / "real.ini", bytes_of("new")));
  EXPECT_EQ(dir.read("real.ini"), "new");
  EXPECT_EQ(mode_of(dir / "real.ini"), 0640u);
}

// The names of the game folder are other programs' to plant: whatever has the name, the new
// file takes its place, and nothing is written into what a link or a second name reaches.
TEST(Files, EveryWriteReplacesALinkOrSecondNameAndNeverWritesThrough) {
  using Write = Status (*)(const std::filesystem::path&, std::span<const std::uint8_t>);
  const std::pair<const char*, Write> writes[] = {{"replace_file", replace_file},
                                                  {"write_private_file", write_private_file}};
  for (const auto& [kind, plant] : PLANTS) {
    for (const auto& [name, write] : writes) {
      SCOPED_TRACE(std::string(kind) + ", " + name);
      test::TempDir dir;
      dir.write("players-notes.txt", "the player's own notes");
      ::chmod((dir / "players-notes.txt").c_str(), 0644);
      plant(dir / "players-notes.txt", dir / "zarn_launch.dat");
      ASSERT_TRUE(write(dir / "zarn_launch.dat", bytes_of("zarn-launch 1 5 7")));
      EXPECT_EQ(dir.read("players-notes.txt"), "the player's own notes");
      EXPECT_EQ(mode_of(dir / "players-notes.txt"), 0644u);
      EXPECT_FALSE(std::filesystem::exists(dir / "nothing-yet"));
      EXPECT_TRUE(std::filesystem::is_regular_file(
          std::filesystem::symlink_status(dir / "zarn_launch.dat")));
      EXPECT_EQ(std::filesystem::hard_link_count(dir / "zarn_launch.dat"), 1u);
      EXPECT_EQ(dir.read("zarn_launch.dat"), "zarn-launch 1 5 7");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    }
  }
}

// Every name a temporary file could have is one that another program may have taken first:
// a link, a FIFO, a folder or a file. Each such name is passed over, and left as it was.
TEST(Files, TemporaryNamesTakenAheadArePassedOver) {
  test::TempDir dir;
  test::TempDir elsewhere;
  elsewhere.write("victim", "precious");
  const auto target = dir / "auto_login.dat";
  auto temporary = [&](std::uint64_t part) {
    return dir / fmt::format("auto_login.dat.{:016x}.tmp", part);
  };
  std::filesystem::create_symlink(elsewhere / "victim", temporary(1));
  ASSERT_EQ(::mkfifo(temporary(2).c_str(), 0600), 0);
  std::filesystem::create_directory(temporary(3));
  std::filesystem::create_hard_link(elsewhere / "victim", temporary(4));
  std::uint64_t next = 1;
  auto written = write_launcher_file(target, bytes_of("secret"), FileWrite::ReplacePrivate,
                                     [&] { return next++; });
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(dir.read("auto_login.dat"), "secret");
  EXPECT_EQ(elsewhere.read("victim"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(temporary(1)));
  EXPECT_TRUE(std::filesystem::is_fifo(temporary(2)));
  EXPECT_TRUE(std::filesystem::is_directory(temporary(3)));
  EXPECT_FALSE(std::filesystem::exists(temporary(5))) << "a name free by then was used";

  // With every name taken the write gives up rather than writing through one.
  std::filesystem::remove(target);
  auto always_one = write_launcher_file(target, bytes_of("secret"), FileWrite::Replace,
                                        [] { return std::uint64_t{1}; });
  ASSERT_FALSE(always_one);
  EXPECT_EQ(always_one.error(), "File exists");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
  EXPECT_EQ(elsewhere.read("victim"), "precious");
}

// Earlier launchers named their temporaries after the process and a counter, so a link
// planted under those names made every save fail with "File exists".
TEST(Files, TheFormerTemporaryNamesPlantedAheadDoNotStopAWrite) {
  test::TempDir dir;
  test::TempDir elsewhere;
  elsewhere.write("victim", "precious");
  for (int n = 0; n < 64; ++n) {
    std::filesystem::create_symlink(elsewhere / "victim",
                                    dir / fmt::format("saved_login.dat.{}-{}.tmp", ::getpid(), n));
  }
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(write_private_file(dir / "saved_login.dat", bytes_of("login")));
    ASSERT_TRUE(replace_file(dir / "config.ini", bytes_of("[general]\n")));
  }
  EXPECT_EQ(dir.read("saved_login.dat"), "login");
  EXPECT_EQ(elsewhere.read("victim"), "precious");
}

// A write killed before its rename leaves its temporary behind, a secret in it perhaps. The
// next write of the file takes those of the launcher's, and only those: not one that a write
// still holds, nor anything of another name or another kind.
TEST(Files, AWriteRemovesTheLeftoverTemporariesOfItsFile) {
  test::TempDir dir;
  const std::vector<std::string> leftovers = {"auto_login.dat.4242-0.tmp",
                                              "auto_login.dat.1-17.tmp",
                                              "auto_login.dat.00c0ffee00c0ffee.tmp"};
  const std::vector<std::string> kept_files = {
      "auto_login.dat.notes.tmp",   "auto_login.dat.4242-0.tmp.bak",
      "auto_login.dat.x-0.tmp",     "auto_login.dat4242-0.tmp",
      "saved_login.dat.4242-0.tmp", "auto_login.dat.00C0FFEE00C0FFEE.tmp",
      "auto_login.dat.0123.tmp"};
  for (const auto& name : leftovers) {
    dir.write(name, "scrambled password");
    ::chmod((dir / name).c_str(), 0600);  // as every temporary is until its rename
  }
  for (const auto& name : kept_files) {
    dir.write(name, "not the launcher's");
    ::chmod((dir / name).c_str(), 0600);
  }
  dir.write("elsewhere", "precious");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "auto_login.dat.4242-1.tmp");
  // A write of another launcher that is still under way holds its temporary locked.
  dir.write("auto_login.dat.1111111111111111.tmp", "being written");
  ::chmod((dir / "auto_login.dat.1111111111111111.tmp").c_str(), 0600);
  int busy = ::open((dir / "auto_login.dat.1111111111111111.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(write_private_file(dir / "auto_login.dat", bytes_of("new")));
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : kept_files) EXPECT_EQ(dir.read(name), "not the launcher's") << name;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "auto_login.dat.4242-1.tmp"));
  EXPECT_EQ(dir.read("elsewhere"), "precious");
  EXPECT_EQ(dir.read("auto_login.dat.1111111111111111.tmp"), "being written");

  // Once that write has ended without its rename, the temporary is a leftover too; removing
  // leftovers needs no write of the file.
  ::close(busy);
  remove_leftover_temporaries(dir / "auto_login.dat");
  EXPECT_FALSE(std::filesystem::exists(dir / "auto_login.dat.1111111111111111.tmp"));
  EXPECT_EQ(dir.read("auto_login.dat"), "new");
}

void set_modified(const std::filesystem::path& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Names like a temporary's are the player's to use too: a write takes only a file the
// launcher can tell for a leftover of its own, as it makes its temporaries (one name, the
// user's own, mode 600) and no newer than the file it belongs to.
TEST(Files, AWriteRemovesOnlyTheLeftoversItCanTellForItsOwn) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool removed;
    bool other_account = false;
  };
  const Case cases[] = {
      {"the launcher's leftover", [](const auto&) {}, true},
      {"readable by others, as a player's file is", [](const auto& p) { ::chmod(p.c_str(), 0644); },
       false},
      {"executable", [](const auto& p) { ::chmod(p.c_str(), 0700); }, false},
      {"written after the file", [](const auto& p) { set_modified(p, std::time(nullptr) + 3600); },
       false},
      {"with a second name",
       [](const auto& p) { std::filesystem::create_hard_link(p, p.parent_path() / "backup"); },
       false},
      {"of another account", [](const auto& p) { (void)test::give_to_other_account(p); }, false,
       true},
  };
  for (const char* file : {"config.ini", "chat_config.ini"}) {
    for (const char* middle : {"0123456789abcdef", "4242-0"}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}.{}.tmp, {}", file, middle, c.name));
        if (c.other_account && !test::may_plant_for_other_account()) continue;
        test::TempDir dir;
        const auto temporary = dir / fmt::format("{}.{}.tmp", file, middle);
        dir.write(temporary.filename().string(), "[general]\nwidth=800\n");
        ::chmod(temporary.c_str(), 0600);
        set_modified(temporary, std::time(nullptr) - 60);
        c.make(temporary);
        ASSERT_TRUE(replace_file(dir / file, bytes_of("[general]\n")));
        EXPECT_EQ(std::filesystem::exists(temporary), !c.removed);
        if (!c.removed) {
          EXPECT_EQ(test::read_file(temporary), "[general]\nwidth=800\n");
        }
      }
    }
  }
}

// A replace passes the permission bits of the user's file on, never a set-id or sticky bit.
TEST(Files, AReplaceCarriesOnlyThePermissionBits) {
  const std::pair<unsigned, unsigned> modes[] = {
      {04755, 0755}, {02750, 0750}, {01777, 0777}, {06711, 0711}, {0640, 0640}};
  for (const auto& [before, after] : modes) {
    SCOPED_TRACE(fmt::format("{:o}", before));
    test::TempDir dir;
    dir.write("zarn_launch.dat", "old");
    ASSERT_EQ(::chmod((dir / "zarn_launch.dat").c_str(), before), 0);
    ASSERT_TRUE(replace_file(dir / "zarn_launch.dat", bytes_of("zarn-launch 1 5 7")));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "zarn_launch.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, after);
  }
}

// A link of the player's own is the player's choice and is read through; one that another
// account made is not, nor one that leads to another account's file or to no regular file.
TEST(Files, ReadsThatFollowOwnLinksTakeOnlyTheUsersOwnLinksToTheUsersOwnFiles) {
  struct Case {
    const char* name;
    std::function<bool(const test::TempDir&, const std::filesystem::path&)> make;
    std::optional<std::string> content;  // else the error
    std::string error = {};
  };
  const auto notes = [](const test::TempDir& d) { return d / "dotfiles" / "notes.json"; };
  const Case cases[] = {
      {"a link of the user's own",
       [&](const auto& d, const auto& at) {
         std::filesystem::create_symlink(notes(d), at);
         return true;
       },
       "the player's settings"},
      {"a relative link through another of the user's own",
       [&](const auto& d, const auto& at) {
         std::filesystem::create_symlink("dotfiles/notes.json", d / "middle");
         std::filesystem::create_symlink("middle", at);
         return true;
       },
       "the player's settings"},
      {"a link of another account",
       [&](const auto& d, const auto& at) { return test::plant_foreign_link(notes(d), at); },
       std::nullopt, "the path is a symbolic link of another user account"},
      {"the user's link through a link of another account",
       [&](const auto& d, const auto& at) {
         std::filesystem::create_symlink(d / "middle", at);
         return test::plant_foreign_link(notes(d), d / "middle");
       },
       std::nullopt, "the path is a symbolic link of another user account"},
      {"the user's link to another account's file",
       [&](const auto& d, const auto& at) {
         std::filesystem::create_symlink(notes(d), at);
         return test::give_to_other_account(notes(d));
       },
       std::nullopt, "the link's target belongs to another user account"},
      {"the user's link to a FIFO",
       [&](const auto& d, const auto& at) {
         std::filesystem::remove(notes(d));
         std::filesystem::create_symlink(notes(d), at);
         return ::mkfifo(notes(d).c_str(), 0600) == 0;
       },
       std::nullopt, "not a regular file"},
      {"the user's link to /dev/zero",
       [&](const auto&, const auto& at) {
         std::filesystem::create_symlink("/dev/zero", at);
         return true;
       },
       std::nullopt, "not a regular file"},
      {"the user's link to a file too long",
       [&](const auto& d, const auto& at) {
         test::write_file(notes(d), std::string(65, 'x'));
         std::filesystem::create_symlink(notes(d), at);
         return true;
       },
       std::nullopt, "the file is larger than 64 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::filesystem::create_directory(dir / "dotfiles");
    test::write_file(notes(dir), "the player's settings");
    const auto path = dir / "launcher_config.json";
    if (!c.make(dir, path)) {
      EXPECT_FALSE(test::may_plant_for_other_account()) << "the case could not be made";
      continue;
    }
    Result<std::optional<std::string>> read;
    EXPECT_FALSE(test::waits_on_fifo(notes(dir), [&] {
      read = read_launcher_file(path, 64, OtherNames::Allowed, Links::OwnFollowed);
    }));
    if (c.content) {
      ASSERT_TRUE(read && *read) << (read ? "none" : read.error());
      EXPECT_EQ(**read, *c.content);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error);
    }
    // The readers that follow no link still refuse every one.
    EXPECT_EQ(read_launcher_file(path, 64).error(), "the path is a symbolic link");
  }
  // A link of the user's own to nothing reads as no file.
  test::TempDir dir;
  std::filesystem::create_symlink(dir / "gone.json", dir / "launcher_config.json");
  auto none =
      read_launcher_file(dir / "launcher_config.json", 64, OtherNames::Allowed, Links::OwnFollowed);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// A settings file kept as a link of the user's own stays a link, and the file it reaches is
// replaced in one step beside itself; any other link is replaced and never written through.
TEST(Files, ReplacingALinkedFileKeepsTheUsersOwnLinkAndReplacesItsTarget) {
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path& target, const std::filesystem::path& at)> make;
    bool through;
  };
  const Case cases[] = {
      {"a link of the user's own",
       [](const auto& target, const auto& at) {
         std::filesystem::create_symlink(target, at);
         return true;
       },
       true},
      {"a link of another account", test::plant_foreign_link, false},
      {"the user's link to another account's file",
       [](const auto& target, const auto& at) {
         std::filesystem::create_symlink(target, at);
         return test::give_to_other_account(target);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir settings;
    test::TempDir dotfiles;
    dotfiles.write("launcher_config.json", "{}");
    ::chmod((dotfiles / "launcher_config.json").c_str(), 0640);
    const auto path = settings / "launcher_config.json";
    if (!c.make(dotfiles / "launcher_config.json", path)) {
      EXPECT_FALSE(test::may_plant_for_other_account()) << "the case could not be made";
      continue;
    }
    auto written = write_launcher_file(path, bytes_of(R"({"game_directory": "/g"})"),
                                       FileWrite::ReplaceLinkedFile, system_random_part);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(test::read_file(path), R"({"game_directory": "/g"})");
    EXPECT_EQ(std::filesystem::is_symlink(path), c.through);
    EXPECT_EQ(dotfiles.read("launcher_config.json"),
              c.through ? R"({"game_directory": "/g"})" : "{}");
    if (c.through) {
      EXPECT_EQ(mode_of(dotfiles / "launcher_config.json"), 0640u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles.path()), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings.path()), {}), 1);
  }
}

// A folder below the one the user chose may be a link: the user's own is followed, another
// account's is named in the refusal.
TEST(Files, PathsAlongALinkOfAnotherAccountAreRefusedNamingTheLink) {
  ZARN_SKIP_WITHOUT_OTHER_ACCOUNT();
  test::TempDir game;
  test::TempDir other_disk;
  std::filesystem::create_directories(other_disk / "Data" / "Map");
  std::filesystem::create_symlink(other_disk / "Data", game / "Data");
  EXPECT_TRUE(refuse_foreign_links(game.path(), game / "Data" / "Map" / "Map.wz"));
  EXPECT_TRUE(refuse_foreign_links(game.path(), game / "Data" / "New" / "x.wz"));
  EXPECT_TRUE(refuse_foreign_links(game.path(), game / "Sound.wz"));
  ASSERT_TRUE(test::plant_foreign_link(other_disk / "Data" / "Map", game / "Data" / "Map2"));
  EXPECT_EQ(refuse_foreign_links(game.path(), game / "Data" / "Map2" / "Map.wz").error(),
            (game / "Data" / "Map2").string() + " is a symbolic link of another user account");
  std::filesystem::remove(game / "Data");
  ASSERT_TRUE(test::plant_foreign_link(other_disk / "Data", game / "Data"));
  EXPECT_EQ(refuse_foreign_links(game.path(), game / "Data" / "Map" / "Map.wz").error(),
            (game / "Data").string() + " is a symbolic link of another user account");
  EXPECT_FALSE(refuse_foreign_links(game.path(), game / "Data"));
  // The chosen folder itself is the user's choice.
  EXPECT_TRUE(refuse_foreign_links(game / "Data", game / "Data" / "Map" / "Map.wz"));
}

TEST(Files, WritesIntoAFolderThatMustNotBeALinkRefuseEveryLink) {
  test::TempDir game;
  test::TempDir elsewhere;
  // A temporary of the marker's left where the link leads is not the launcher's to take.
  elsewhere.write(".launched_pid_1.txt.0000000000000001.tmp", "x");
  ::chmod((elsewhere / ".launched_pid_1.txt.0000000000000001.tmp").c_str(), 0600);
  set_modified(elsewhere / ".launched_pid_1.txt.0000000000000001.tmp", std::time(nullptr) - 60);
  std::filesystem::create_symlink(elsewhere.path(), game / "crash_reports");
  EXPECT_EQ(replace_file_in_unlinked_folder(game / "crash_reports" / ".launched_pid_1.txt",
                                            bytes_of("42\n"))
                .error(),
            "the folder is a symbolic link");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
  std::filesystem::remove(game / "crash_reports");
  std::filesystem::create_directory(game / "crash_reports");
  ASSERT_TRUE(replace_file_in_unlinked_folder(game / "crash_reports" / ".launched_pid_1.txt",
                                              bytes_of("42\n")));
  EXPECT_EQ(test::read_file(game / "crash_reports" / ".launched_pid_1.txt"), "42\n");
}

// The writes of two threads and of another process under way at the same time each finish:
// none takes the other's temporary for a leftover.
TEST(Files, WritesUnderWayAtOnceNeverTakeEachOthersTemporaries) {
  test::TempDir dir;
  const auto target = dir / "launcher_config.json";
  pid_t child = ::fork();
  if (child == 0) {
    bool all = true;
    for (int i = 0; i < 300; ++i) all = all && replace_file(target, bytes_of("from the child"));
    ::_exit(all ? 0 : 1);
  }
  std::atomic<int> failures{0};
  auto writer = [&] {
    for (int i = 0; i < 300; ++i)
      if (!replace_file(target, bytes_of("from a thread"))) ++failures;
  };
  std::thread first(writer);
  std::thread second(writer);
  first.join();
  second.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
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

// One reader for every file of the launcher's: what another program planted in its place is
// refused at once, never read through, never waited on, never read without end.
TEST(Files, LauncherFileReadsTakeOnlyARegularFileWithinTheirBound) {
  for (const auto& plant : test::every_plant()) {
    SCOPED_TRACE(plant.name);
    test::TempDir dir;
    dir.write("id_ed25519", "the player's key");
    const auto path = dir / "saved_login.dat";
    test::plant_at(plant.plant, path, dir / "id_ed25519");
    Result<std::optional<std::string>> read;
    EXPECT_FALSE(test::waits_on_fifo(
        path, [&] { read = read_launcher_file(path, 4096, OtherNames::Refused); }));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is(ErrorKind::Io));
    const char* expected = plant.plant == test::Plant::Fifo ? "not a regular file"
                           : plant.plant == test::Plant::SecondName
                               ? "the file has more than one name"
                               : "the path is a symbolic link";
    EXPECT_EQ(read.error(), expected);
  }

  test::TempDir dir;
  auto missing = read_launcher_file(dir / "missing", 10);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  dir.write("config.ini", "0123456789");
  auto whole = read_launcher_file(dir / "config.ini", 10);
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ(**whole, "0123456789");
  EXPECT_EQ(read_launcher_file(dir / "config.ini", 9).error(), "the file is larger than 9 bytes");
  // A second name is for the caller to refuse: config.ini may be a player's hard link.
  std::filesystem::create_hard_link(dir / "config.ini", dir / "backup.ini");
  EXPECT_TRUE(read_launcher_file(dir / "config.ini", 10));
  EXPECT_EQ(read_checked_file(dir / "config.ini", std::nullopt, 10, OtherNames::Refused).error(),
            "the file has more than one name");
  EXPECT_EQ(read_launcher_file(dir.path(), 10).error(), "Is a directory");
  EXPECT_EQ(read_launcher_file(dir / "config.ini" / "x", 10).error(), "Not a directory");
}

TEST(Files, CreateFileIfAbsentWritesNothingWhereTheNameIsTaken) {
  test::TempDir dir;
  dir.write("config.ini", "mine");
  std::filesystem::create_symlink(dir / "nowhere", dir / "chat_config.ini");
  // On a full disk, a file that is there already needs no byte written.
  test::FileSizeLimit full(0);
  const std::string text(4096, ';');
  EXPECT_EQ(create_file_if_absent(dir / "config.ini", bytes_of(text)), false);
  EXPECT_EQ(create_file_if_absent(dir / "chat_config.ini", bytes_of(text)), false);
  EXPECT_EQ(dir.read("config.ini"), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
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
