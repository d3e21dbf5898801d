#include "auto_login/login_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "auto_login/login_keys.hpp"
#include "common/output.hpp"
#include "main/call_helpers.hpp"
#include "platform/data_protection.hpp"
#include "platform/environment.hpp"
#include "support/planted_files.hpp"
#include "support/test_commands.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::auto_login {
namespace {

using test::read_file;
using test::write_file;
using zarn::test::call_from_main;
using Pair = std::pair<std::string, std::string>;

const Bytes RECORD = {0x02, 'a', 'b', 0x03, 'c', 'd', 'e'};

Bytes file_bytes(const std::filesystem::path& path) {
  auto text = read_file(path);
  return Bytes(text.begin(), text.end());
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

class LoginFiles : public ::testing::Test {
 protected:
  test::UserDataFolders folders;
  test::TempDir game;
  Json game_path() const { return {{"gamePath", game.path().string()}}; }
  GameFolder folder() const { return GameFolder(game.path().string()); }
  std::filesystem::path saved() const { return game / "saved_login.dat"; }
  std::filesystem::path automatic() const { return game / "auto_login.dat"; }

  Json with(Json extra) const {
    Json args = game_path();
    for (auto& [k, v] : extra.items()) args[k] = v;
    return args;
  }
  std::pair<std::string, std::string> read_both() {
    return {call_from_main("load_login_credentials", game_path()).body,
            call_from_main("get_saved_login_username", game_path()).body};
  }
};

TEST_F(LoginFiles, SavedLoginIsProtectedOwnerOnlyAndReadsBack) {
  out::Capture printed;
  auto reply =
      call_from_main("save_login_credentials", with({{"username", "ab"}, {"password", "cde"}}));
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(printed.lines(), std::vector<std::string>{"Login credentials saved for user: ab"});
  EXPECT_EQ(mode_of(saved()), 0600u);

  auto content = file_bytes(saved());
  EXPECT_TRUE(platform::has_protected_form(content));
  EXPECT_EQ(*platform::unprotect_for_current_user(content), RECORD);
  EXPECT_EQ(read_both(), (Pair(R"(["ab","cde"])", R"("ab")")));
}

TEST_F(LoginFiles, OlderScrambledFileIsReadAndReplacedByTheProtectedForm) {
  write_bytes(saved(), xor_with_key(RECORD, SAVED_LOGIN_KEY));
  EXPECT_EQ(read_both(), (Pair(R"(["ab","cde"])", R"("ab")")));

  ASSERT_TRUE(
      call_from_main("save_login_credentials", with({{"username", "ab"}, {"password", "cde"}})).ok);
  EXPECT_TRUE(platform::has_protected_form(file_bytes(saved())));
  EXPECT_EQ(read_both(), (Pair(R"(["ab","cde"])", R"("ab")")));
}

TEST_F(LoginFiles, OlderFilesCutShortReadAsNothing) {
  struct Case {
    const char* name;
    Bytes record;
    std::string credentials;
    std::string username;
  };
  const Case cases[] = {
      {"empty file", {}, "null", "null"},
      {"first byte larger than the rest", {40, 'a', 'b', 1, 'c'}, "null", "null"},
      {"password cut short", {2, 'a', 'b', 9, 'c'}, "null", R"("ab")"},
      {"ill-formed UTF-8 is replaced", {1, 0xFF, 1, 'p'}, R"(["\ufffd","p"])", R"("\ufffd")"},
  };
  for (const auto& c : cases) {
    write_bytes(saved(), scramble_saved_login(c.record));
    auto [credentials, username] = read_both();
    EXPECT_EQ(credentials, Json::parse(c.credentials).dump()) << c.name;
    EXPECT_EQ(username, Json::parse(c.username).dump()) << c.name;
  }
}

// Protected data that cannot be unprotected is another account's or damaged: it must not
// come back as garbage credentials through the older form.
TEST_F(LoginFiles, ForeignProtectedFileIsAReadFailureNotGarbage) {
  ASSERT_TRUE(
      call_from_main("save_login_credentials", with({{"username", "ab"}, {"password", "cde"}})).ok);
  folders.use(folders.root() / "other-config", folders.root() / "other-data");
  for (const auto& name : {"load_login_credentials", "get_saved_login_username"}) {
    auto reply = call_from_main(name, game_path());
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.body,
              "Failed to read saved login: the data was protected for another user account or is "
              "damaged");
  }
}

TEST_F(LoginFiles, OlderFileThatHappensToLookProtectedIsStillReadWhenItsLengthsFit) {
  // An older record whose scrambled bytes begin like protected data, with lengths that add
  // up exactly to the file size.
  const auto probe = *platform::protect_for_current_user(RECORD);
  const Bytes magic(probe.begin(), probe.begin() + 4);
  Bytes record = xor_with_key(magic, SAVED_LOGIN_KEY.substr(0, 4));
  const std::size_t username_size = record[0];
  record.resize(1 + username_size, 'u');
  record.push_back(3);
  for (char c : std::string("pwd")) record.push_back(static_cast<std::uint8_t>(c));
  const Bytes file = scramble_saved_login(record);
  ASSERT_TRUE(platform::has_protected_form(file));
  write_bytes(saved(), file);

  auto reply = call_from_main("load_login_credentials", game_path());
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body)[1], "pwd");

  Bytes longer = file;
  longer.push_back(0);
  write_bytes(saved(), longer);
  EXPECT_FALSE(call_from_main("load_login_credentials", game_path()).ok)
      << "one byte too many is no older file";
}

TEST_F(LoginFiles, TooLongTextsLeaveTheExistingFilesAlone) {
  write_file(saved(), "previous");
  write_file(automatic(), "previous");
  const std::string long_text(256, 'x');
  struct Case {
    const char* command;
    Json extra;
    std::string error;
    std::filesystem::path file;
  };
  const Case cases[] = {
      {"save_login_credentials",
       {{"username", long_text}, {"password", "p"}},
       "Username or password too long",
       saved()},
      {"save_login_credentials",
       {{"username", "u"}, {"password", long_text}},
       "Username or password too long",
       saved()},
      {"save_auto_login",
       {{"username", long_text}, {"password", "p"}},
       "Username or password too long",
       automatic()},
      {"save_auto_login",
       {{"username", "u"}, {"password", "p"}, {"characterId", 1}, {"characterName", long_text}},
       "Character name too long",
       automatic()},
  };
  for (const auto& c : cases) {
    auto reply = call_from_main(c.command, with(c.extra));
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.body, c.error) << c.command;
    EXPECT_EQ(read_file(c.file), "previous") << c.command;
  }
  ASSERT_TRUE(call_from_main("save_login_credentials",
                             with({{"username", std::string(255, 'x')}, {"password", ""}}))
                  .ok);
  EXPECT_EQ(Json::parse(call_from_main("get_saved_login_username", game_path()).body),
            std::string(255, 'x'));
}

TEST_F(LoginFiles, AutoLoginIsTheScrambledRecordOwnerOnly) {
  out::Capture printed;
  write_file(automatic(), "an older and longer auto-login file");
  ::chmod(automatic().c_str(), 0644);
  auto reply = call_from_main("save_auto_login", with({{"username", "ab"},
                                                       {"password", "cde"},
                                                       {"characterId", 7},
                                                       {"characterName", nullptr},
                                                       {"channel", 3}}));
  ASSERT_TRUE(reply.ok) << reply.body;
  const Bytes golden = {0x02, 'a', 'b', 0x03, 'c', 'd', 'e', 3, 7, 0, 0, 0, 0, 3};
  EXPECT_EQ(file_bytes(automatic()), xor_with_key(golden, AUTO_LOGIN_KEY));
  EXPECT_EQ(mode_of(automatic()), 0600u);

  ASSERT_TRUE(call_from_main("save_auto_login",
                             with({{"username", "ab"}, {"password", "cde"}, {"channel", 11}}))
                  .ok);
  EXPECT_EQ(file_bytes(automatic()),
            xor_with_key(Bytes(golden.begin(), golden.begin() + 7), AUTO_LOGIN_KEY));
  ASSERT_TRUE(call_from_main("save_auto_login", with({{"username", "ab"},
                                                      {"password", "cde"},
                                                      {"characterId", -1},
                                                      {"characterName", "Bo"}}))
                  .ok);

  EXPECT_EQ(printed.lines(),
            (std::vector<std::string>{
                "Auto-login credentials saved for user: ab (character_id=7) (channel=3)",
                "Auto-login credentials saved for user: ab",
                "Auto-login credentials saved for user: ab (character_id=-1)",
            }));
  EXPECT_FALSE(printed.contains("cde")) << "the password is never printed";
}

TEST_F(LoginFiles, ALinkInPlaceOfALoginFileIsReplacedAndItsTargetLeftAlone) {
  const auto elsewhere = folders.root() / "players-notes.txt";
  const std::pair<std::string, std::filesystem::path> writes[] = {
      {"save_login_credentials", saved()},
      {"save_auto_login", automatic()},
  };
  for (const auto& [command, file] : writes) {
    SCOPED_TRACE(command);
    write_file(elsewhere, "notes of the player");
    ::chmod(elsewhere.c_str(), 0644);
    std::filesystem::create_symlink(elsewhere, file);
    auto reply = call_from_main(command, with({{"username", "ab"}, {"password", "cde"}}));
    ASSERT_TRUE(reply.ok) << reply.body;
    EXPECT_EQ(read_file(elsewhere), "notes of the player");
    EXPECT_EQ(mode_of(elsewhere), 0644u);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(mode_of(file), 0600u);
  }
  EXPECT_EQ(read_both(), (Pair(R"(["ab","cde"])", R"("ab")")));
  const Bytes golden = {0x02, 'a', 'b', 0x03, 'c', 'd', 'e'};
  EXPECT_EQ(file_bytes(automatic()), xor_with_key(golden, AUTO_LOGIN_KEY));
}

// The page loads the saved login at start: what another program put in its place must
// neither hang the call, nor exhaust the memory, nor hand another file's bytes to the page.
TEST_F(LoginFiles, ReadersRefuseAnythingButTheSavedLoginItself) {
  write_file(folders.root() / "id_ed25519", "the player's SSH key");
  const std::string link_refused = "Failed to read saved login: the path is a symbolic link";
  for (const auto& plant : test::every_plant()) {
    SCOPED_TRACE(plant.name);
    std::filesystem::remove(saved());
    test::plant_at(plant.plant, saved(), folders.root() / "id_ed25519");
    Pair replies;
    EXPECT_FALSE(test::waits_on_fifo(saved(), [&] { replies = read_both(); }));
    const std::string expected = plant.plant == test::Plant::Fifo
                                     ? "Failed to read saved login: not a regular file"
                                 : plant.plant == test::Plant::SecondName
                                     ? "Failed to read saved login: the file has more than one name"
                                     : link_refused;
    EXPECT_EQ(replies, Pair(expected, expected));
  }
  std::filesystem::remove(saved());
  write_file(saved(), std::string(65'537, '\x05'));
  EXPECT_EQ(read_both(), Pair("Failed to read saved login: the file is larger than 65536 bytes",
                              "Failed to read saved login: the file is larger than 65536 bytes"));
}

// Earlier launchers named a login file's temporary after the process and a counter: a link
// planted under those names made saving fail with "File exists".
TEST_F(LoginFiles, TemporaryNamesPlantedAheadDoNotStopASave) {
  write_file(folders.root() / "players-notes.txt", "notes of the player");
  for (auto name : {"saved_login.dat", "auto_login.dat"}) {
    for (int n = 0; n < 512; ++n) {
      std::filesystem::create_symlink(
          folders.root() / "players-notes.txt",
          game / fmt::format("{}.{}-{}.tmp", name, platform::current_process_id(), n));
    }
  }
  const Json login = with({{"username", "ab"}, {"password", "cde"}});
  for (auto command : {"save_login_credentials", "save_auto_login"}) {
    auto reply = call_from_main(command, login);
    EXPECT_TRUE(reply.ok) << command << ": " << reply.body;
  }
  EXPECT_EQ(read_file(folders.root() / "players-notes.txt"), "notes of the player");
  EXPECT_EQ(read_both(), (Pair(R"(["ab","cde"])", R"("ab")")));
}

// A save killed before its rename leaves a temporary that holds the password. The next save
// and the clearing remove it, whether or not the login file itself is there.
TEST_F(LoginFiles, TemporariesLeftByAnInterruptedSaveAreRemoved) {
  const std::string old_style = "auto_login.dat.4242-0.tmp";
  const std::string new_style = "auto_login.dat.0123456789abcdef.tmp";
  // As the launcher leaves them: mode 600 until the rename that never came.
  auto leave_behind = [&] {
    for (const auto& name : {old_style, new_style}) {
      write_file(game / name, "scrambled password");
      ::chmod((game / name).c_str(), 0600);
    }
  };
  auto left = [&] {
    return std::filesystem::exists(game / old_style) || std::filesystem::exists(game / new_style);
  };
  leave_behind();
  {
    out::Capture printed;
    EXPECT_EQ(call_from_main("clear_auto_login", game_path()).body, "null");
    EXPECT_TRUE(printed.lines().empty()) << "no login file was there to clear";
  }
  EXPECT_FALSE(left());

  leave_behind();
  ASSERT_TRUE(call_from_main("save_auto_login", with({{"username", "u"}, {"password", "p"}})).ok);
  EXPECT_FALSE(left());

  leave_behind();
  EXPECT_EQ(call_from_main("clear_auto_login", game_path()).body, "null");
  EXPECT_FALSE(left());
  EXPECT_FALSE(std::filesystem::exists(automatic()));

  write_file(game / "saved_login.dat.4242-3.tmp", "protected login");
  ::chmod((game / "saved_login.dat.4242-3.tmp").c_str(), 0600);
  EXPECT_EQ(call_from_main("clear_login_credentials", game_path()).body, "null");
  EXPECT_FALSE(std::filesystem::exists(game / "saved_login.dat.4242-3.tmp"));
}

TEST_F(LoginFiles, ReadAndWriteFailuresCarryTheirPrefix) {
  const Json nowhere = {
      {"gamePath", (game / "missing").string()}, {"username", "u"}, {"password", "p"}};
  EXPECT_EQ(call_from_main("save_login_credentials", nowhere).body,
            "Failed to save login: No such file or directory");
  EXPECT_EQ(call_from_main("save_auto_login", nowhere).body,
            "Failed to save auto-login: No such file or directory");

  std::filesystem::create_directory(saved());
  EXPECT_EQ(call_from_main("load_login_credentials", game_path()).body,
            "Failed to read saved login: Is a directory");
  EXPECT_EQ(call_from_main("get_saved_login_username", game_path()).body,
            "Failed to read saved login: Is a directory");

  folders.unknown();
  std::filesystem::remove(saved());
  EXPECT_EQ(
      call_from_main("save_login_credentials", with({{"username", "u"}, {"password", "p"}})).body,
      "Failed to save login: Could not find the local data folder");
}

TEST_F(LoginFiles, ClearingDeletesFilesOnly) {
  struct Case {
    const char* command;
    std::filesystem::path file;
    std::string cleared;
    std::string failure;
  };
  const Case cases[] = {
      {"clear_login_credentials", saved(), "Saved login credentials cleared",
       "Failed to clear saved login: "},
      {"clear_auto_login", automatic(), "Auto-login credentials cleared",
       "Failed to clear auto-login: "},
  };
  for (const auto& c : cases) {
    out::Capture printed;
    auto nothing = call_from_main(c.command, game_path());
    EXPECT_EQ(nothing.body, "null") << c.command;
    EXPECT_TRUE(printed.lines().empty()) << c.command << ": nothing to clear prints nothing";

    write_file(c.file, "x");
    auto cleared = call_from_main(c.command, game_path());
    EXPECT_EQ(cleared.body, "null") << c.command;
    EXPECT_FALSE(std::filesystem::exists(c.file)) << c.command;
    EXPECT_EQ(printed.lines(), std::vector<std::string>{c.cleared}) << c.command;

    std::filesystem::create_directory(c.file);
    auto refused = call_from_main(c.command, game_path());
    EXPECT_FALSE(refused.ok) << c.command;
    EXPECT_EQ(refused.body, c.failure + "Is a directory") << c.command;
    EXPECT_TRUE(std::filesystem::is_directory(c.file)) << c.command;
  }
}

TEST_F(LoginFiles, WritersServeTheLaunchDirectly) {
  ASSERT_TRUE(
      write_auto_login_file(folder(), "u", SecretText("p"), std::nullopt, std::nullopt, 2u));
  EXPECT_EQ(file_bytes(automatic()), xor_with_key(Bytes{1, 'u', 1, 'p', 2, 2}, AUTO_LOGIN_KEY));
  ASSERT_TRUE(write_saved_login_file(folder(), "u", SecretText("p")));
  auto record = read_saved_login_record(folder());
  ASSERT_TRUE(record && *record);
  EXPECT_EQ(**record, (Bytes{1, 'u', 1, 'p'}));
}

}  // namespace
}  // namespace zarn::auto_login
