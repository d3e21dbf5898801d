#include "game_launch/system_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "game_folder/launcher_config.hpp"
#include "main/call_helpers.hpp"
#include "platform/crypto/digest.hpp"
#include "stand_in/mirror.hpp"
#include "support/temp_dir.hpp"
#include "support/test_commands.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::game_launch {
namespace {

using zarn::test::call_from_main;

namespace fs = std::filesystem;

TEST(DirectX9, LooksInTheWinePrefix) {
  test::TempDir prefix;
  ::setenv("WINEPREFIX", prefix.path().c_str(), 1);
  auto system32 = prefix / "drive_c" / "windows" / "system32";
  EXPECT_EQ(call_from_main("check_directx9").body, "false");
  fs::create_directories(system32 / "d3d9.dll");  // any entry of that name counts
  EXPECT_EQ(call_from_main("check_directx9").body, "true");
  fs::remove(system32 / "d3d9.dll");
  test::write_file(system32 / "d3d9.dll", "MZ");
  EXPECT_EQ(call_from_main("check_directx9").body, "true");
  ::unsetenv("WINEPREFIX");
}

class DllIntegrity : public ::testing::Test {
 protected:
  void SetUp() override {
    auto services = test::launcher_services_copy();
    services->http.trusted_ca_file = test::HttpServer::ca_file();
    services->mirrors = {mirror.base(), mirror.base()};
    test::use_services(std::move(services));
  }
  void TearDown() override { test::use_services(nullptr); }
  void publish(std::string_view path, std::string_view sha1) {
    mirror.set_manifest(
        Json{{"version", "1"},
             {"files",
              Json::array({Json{{"path", path}, {"size", 3}, {"sha1", sha1}, {"required", true}}})}}
            .dump());
  }
  command::ReplyOutcome check() {
    return call_from_main("check_dll_integrity", {{"gamePath", game.path().string()}});
  }

  test::StandInMirror mirror;
  test::TempDir game;
};

TEST_F(DllIntegrity, MissingDllNeedsRepairWithoutAFetch) {
  publish("dinput8.dll", digest::sha1_hex("dll"));
  EXPECT_EQ(check().body, "true");
  EXPECT_EQ(mirror.requests("manifest.json"), 0u);
}

TEST_F(DllIntegrity, ComparesTheExactEntryAndDigestText) {
  game.write("dinput8.dll", "dll");
  auto sha1 = digest::sha1_hex("dll");
  std::string upper = sha1;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string path, sha1, reply;
  };
  const Case cases[] = {
      {"dinput8.dll", sha1, "false"},
      {"dinput8.dll", digest::sha1_hex("other"), "true"},
      {"dinput8.dll", upper, "true"},
      {"Dinput8.dll", digest::sha1_hex("other"), "false"},  // not under the manifest's control
  };
  for (const auto& c : cases) {
    publish(c.path, c.sha1);
    auto reply = check();
    EXPECT_TRUE(reply.ok) << reply.body;
    EXPECT_EQ(reply.body, c.reply) << c.path << " " << c.sha1;
  }
  game.write("dinput8.dll", "");
  publish("dinput8.dll", digest::sha1_hex(""));
  EXPECT_EQ(check().body, "false");
}

TEST_F(DllIntegrity, FolderInPlaceOfTheDllIsAHashError) {
  fs::create_directory(game / "dinput8.dll");
  publish("dinput8.dll", digest::sha1_hex("dll"));
  auto reply = check();
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.body.starts_with("Failed to open dinput8.dll: ") ||
              reply.body.starts_with("Failed to read dinput8.dll: "))
      << reply.body;
}

TEST(ExclusionOutcome, ExitCodeAndStandardError) {
  struct Case {
    int code;
    std::string out, err;
    bool ok;
    std::string reply;
  };
  const Case cases[] = {
      {0, "", "noise denied", true, "Exclusion added successfully."},
      {1, "ok", "The operation was canceled by the user.", false,
       "Administrator permission was denied."},
      {1, "", "Access is denied.", false, "Administrator permission was denied."},
      {1, "denied", "", false, "Failed to add exclusion: "},
      {1, "", "Canceled\n", false, "Failed to add exclusion: Canceled\n"},
      {5, "", "bad \xff byte ", false, "Failed to add exclusion: bad \uFFFD byte "},
  };
  for (const auto& c : cases) {
    auto outcome = exclusion_outcome({c.code, c.out, c.err});
    EXPECT_EQ(outcome.has_value(), c.ok) << c.err;
    EXPECT_EQ(outcome ? *outcome : outcome.error(), c.reply) << c.err;
  }
}

class Exclusion : public ::testing::Test {
 protected:
  void SetUp() override {
    game_dir = game / "Zarn's $(x) [1]";
    fs::create_directories(game_dir);
    auto services = test::launcher_services_copy();
    services->run_powershell = [this](std::string_view script) -> Result<platform::CapturedRun> {
      scripts.emplace_back(script);
      return platform::CapturedRun{0, "", ""};
    };
    test::use_services(std::move(services));
  }
  void TearDown() override { test::use_services(nullptr); }
  command::ReplyOutcome exclude(const fs::path& folder) {
    return call_from_main("add_antivirus_exclusion", {{"gamePath", folder.string()}});
  }

  test::UserDataFolders user_folders;
  test::TempDir game;
  fs::path game_dir;
  std::vector<std::string> scripts;
};

TEST_F(Exclusion, OnlyTheStoredGameFolderIsExcluded) {
  auto refused = exclude(game_dir);  // nothing stored yet
  EXPECT_EQ(refused.body,
            "Failed to add exclusion: only the launcher's game folder can be excluded");
  ASSERT_TRUE(game_folder::set_launcher_game_directory(game_dir.string()));
  EXPECT_EQ(exclude(game.path()).body, refused.body);
  EXPECT_EQ(exclude("/").body, "Failed to add exclusion: a drive root cannot be excluded");
  EXPECT_FALSE(exclude(game / "missing").ok);
  EXPECT_TRUE(scripts.empty());

  auto added = exclude(game_dir);
  EXPECT_EQ(added.body, "\"Exclusion added successfully.\"");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], antivirus_exclusion_script(game_dir.string()));
}

TEST_F(Exclusion, WithoutPowerShellTheRunFails) {
  ASSERT_TRUE(game_folder::set_launcher_game_directory(game_dir.string()));
  test::use_services(nullptr);  // the system's PowerShell, which Linux lacks
  EXPECT_EQ(exclude(game_dir).body,
            "Failed to run PowerShell: PowerShell is not available on this system");
}

}  // namespace
}  // namespace zarn::game_launch
