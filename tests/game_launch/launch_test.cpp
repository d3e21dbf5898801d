#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/clock.hpp"
#include "common/process_state.hpp"
#include "game_launch/exit_watchdog.hpp"
#include "game_launch/game_launch.hpp"
#include "game_launch/launch_markers.hpp"
#include "main/call_helpers.hpp"
#include "platform/environment.hpp"
#include "platform/http/http.hpp"
#include "platform/processes.hpp"
#include "play_verification/play_state.hpp"
#include "stand_in/http_server.hpp"
#include "support/planted_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_commands.hpp"
#include "support/user_data_folders.hpp"

namespace zarn::game_launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using play::PlayState;
using play::PlayStateKind;

// The fake client's record once it has written it, or nothing after ten seconds.
std::string wait_for_record(const fs::path& folder) {
  for (int i = 0; i < 10000 && !fs::exists(folder / "fake_client_record.txt"); ++i)
    std::this_thread::sleep_for(milliseconds(1));
  return fs::exists(folder / "fake_client_record.txt")
             ? test::read_file(folder / "fake_client_record.txt")
             : std::string();
}

// The descriptors the fake client found open beyond the three standard streams.
std::vector<std::string> descriptors_beyond_the_standard_streams(const std::string& record) {
  std::vector<std::string> beyond;
  std::istringstream lines(record);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("fd=") && std::stoi(line.substr(3)) > 2) beyond.push_back(line);
  return beyond;
}

class EndsAtOnce : public platform::WatchedProcess {
 public:
  Result<std::optional<std::uint32_t>> wait_for_exit() override {
    return std::optional<std::uint32_t>(7);
  }
};

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    process_state::reset_all_for_tests();
    set_clock_for_tests(clock);
    install_client("ZarnClient.exe");
  }
  void TearDown() override {
    EXPECT_TRUE(wait_for_watchdogs());
    test::use_services(nullptr);
    clock->advance(hours(1));
    set_clock_for_tests(nullptr);
    process_state::reset_all_for_tests();
  }

  void install_client(std::string_view name) {
    fs::copy_file(ZARN_FAKE_GAME_CLIENT, folder / name, fs::copy_options::overwrite_existing);
  }

  // The starter that writes the given markers in place of a script; the watchdog then sees a
  // process that ends at once.
  void script_starter(std::optional<std::string> pid_text, std::optional<std::string> error_text,
                      Status result = {}) {
    auto services = test::launcher_services_copy();
    services->watch_processes = {
        [](std::uint32_t) -> Result<std::unique_ptr<platform::WatchedProcess>> {
          return std::make_unique<EndsAtOnce>();
        },
        []() -> Result<std::vector<platform::ProcessEntry>> { return {}; }};
    services->start_game = [=, this](const platform::GameStartRequest& request) -> Status {
      stale_markers = fs::exists(request.pid_marker) || fs::exists(request.error_marker);
      fs::create_directories(request.pid_marker.parent_path());
      if (pid_text) test::write_file(request.pid_marker, *pid_text);
      if (error_text) test::write_file(request.error_marker, *error_text);
      last_request = request;
      ++starts;
      return result;
    };
    test::use_services(std::move(services));
  }

  // Calls through the real dispatcher; once the game was started, the clock moves on so a
  // hand-off that never comes times out.
  command::ReplyOutcome call(std::string name, Json args) {
    test::TestCall t(std::move(name), "main", std::move(args));
    int starts_before = starts;
    EXPECT_TRUE(test::guard_invoke(t.call));
    for (int i = 0; i < 20000 && !t.answered_now(); ++i) {
      if (starts > starts_before) clock->advance(seconds(5));
      std::this_thread::sleep_for(milliseconds(1));
    }
    return t.wait();
  }
  command::ReplyOutcome launch() {
    return call("launch_game", {{"gamePath", folder.path().string()}});
  }

  PlayState state() { return play::current_play_state(); }
  fs::path crash(std::string_view name) { return folder / "crash_reports" / name; }
  std::string pid_marker_name() {
    return ".launched_pid_" + std::to_string(platform::current_process_id()) + ".txt";
  }
  std::string error_marker_name() {
    return ".launch_error_" + std::to_string(platform::current_process_id()) + ".txt";
  }

  test::UserDataFolders user_folders;
  test::TempDir folder;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::atomic<int> starts{0};
  std::atomic<bool> stale_markers{false};
  platform::GameStartRequest last_request;
};

const PlayState REVERIFY{PlayStateKind::ReverificationRequired};
const PlayState ENDED{PlayStateKind::VerificationRequired};

TEST_F(Launch, MarkerOutcomes) {
  struct Case {
    std::string name;
    std::optional<std::string> pid_text;
    std::optional<std::string> error_text;
    std::string reply;  // "null" for success
  };
  const std::string timed_out(HAND_OFF_TIMED_OUT);
  const Case cases[] = {
      {"plain pid", "4242\n", std::nullopt, "null"},
      {"plus sign and blanks", " +4242 \r\n", std::nullopt, "null"},
      {"half-written pid", "12", std::nullopt, timed_out},
      {"zero", "0\n", std::nullopt, timed_out},
      {"letters", "abc\n", std::nullopt, timed_out},
      {"empty line", "\n", std::nullopt, timed_out},
      {"sign only", "+\n", std::nullopt, timed_out},
      {"too large", "4294967296\n", std::nullopt, timed_out},
      {"negative", "-5\n", std::nullopt, timed_out},
      {"no marker", std::nullopt, std::nullopt, timed_out},
      {"error marker", std::nullopt, "  The operation was canceled by the user.\r\n",
       "Windows did not allow the game to start: The operation was canceled by the user."},
      {"blank error marker", std::nullopt, " \n\t", "Windows did not allow the game to start"},
      {"error marker wins", "4242\n", "denied", "Windows did not allow the game to start: denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_starter(c.pid_text, c.error_text);
    auto reply = launch();
    ASSERT_TRUE(wait_for_watchdogs());
    EXPECT_EQ(reply.body, c.reply);
    EXPECT_EQ(reply.ok, c.reply == "null");
    EXPECT_FALSE(fs::exists(crash(error_marker_name())));
    if (reply.ok) {
      EXPECT_FALSE(fs::exists(crash(pid_marker_name())));
      EXPECT_EQ(state(), ENDED);  // the watchdog saw the game end
      EXPECT_TRUE(fs::exists(folder / "zarn_launch.dat"));
    } else {
      EXPECT_EQ(state(), REVERIFY);
      EXPECT_FALSE(fs::exists(folder / "zarn_launch.dat"));
    }
    fs::remove_all(folder / "crash_reports");
  }
}

TEST_F(Launch, StarterThatCannotStartEndsTheLaunch) {
  script_starter(std::nullopt, std::nullopt, fail("No such file or directory"));
  folder.write("auto_login.dat", "secret");
  auto reply = launch();
  EXPECT_EQ(reply.body, "Failed to launch game: No such file or directory");
  EXPECT_EQ(state(), REVERIFY);
  EXPECT_FALSE(fs::exists(folder / "zarn_launch.dat"));
  EXPECT_FALSE(fs::exists(folder / "auto_login.dat"));
}

TEST_F(Launch, LaunchFileAndScriptOfTheNewClient) {
  script_starter("4242\n", std::nullopt);
  fs::create_directories(folder / "crash_reports");
  test::write_file(crash(pid_marker_name()), "999\n");  // left by an earlier launch
  test::write_file(crash(error_marker_name()), "old");
  auto millis = std::to_string(clock->unix_millis());
  auto reply = launch();
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_FALSE(stale_markers);
  EXPECT_EQ(folder.read("zarn_launch.dat"),
            "zarn-launch 1 " + millis + " " + std::to_string(platform::current_process_id()));
  EXPECT_EQ(last_request.executable, folder / "ZarnClient.exe");
  EXPECT_EQ(last_request.game_folder, folder.path());
  EXPECT_NE(last_request.script.find("$gameDir = '" + folder.path().string() + "'\n"),
            std::string::npos);
  for (auto name : {"config.ini", "chat_config.ini", "map_rendering_settings.ini"}) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  }
}

// A link planted where the launch file goes had the file it reached overwritten with the
// launch file's text; now the launch file takes the link's place.
TEST_F(Launch, ALinkInPlaceOfTheLaunchFileIsReplacedAndItsTargetLeftAlone) {
  script_starter("4242\n", std::nullopt);
  test::TempDir players;
  players.write("notes.txt", "the player's notes");
  fs::create_symlink(players / "notes.txt", folder / "zarn_launch.dat");
  auto reply = launch();
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(players.read("notes.txt"), "the player's notes");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "zarn_launch.dat")));
  EXPECT_TRUE(folder.read("zarn_launch.dat").starts_with("zarn-launch 1 "));
}

// The error marker's name is known ahead, in a folder other programs write: what stands there
// instead of the script's file is never read, nor waited on, and the hand-off goes on.
TEST_F(Launch, WhatIsPlantedWhereTheErrorMarkerGoesIsNotReadAndTheLaunchGoesOn) {
  for (const auto& plant : test::every_plant()) {
    SCOPED_TRACE(plant.name);
    folder.write("players-notes.txt", "Windows refused it");
    auto services = test::launcher_services_copy();
    services->watch_processes = {
        [](std::uint32_t) -> Result<std::unique_ptr<platform::WatchedProcess>> {
          return std::make_unique<EndsAtOnce>();
        },
        []() -> Result<std::vector<platform::ProcessEntry>> { return {}; }};
    services->start_game = [&, plant](const platform::GameStartRequest& request) -> Status {
      fs::create_directories(request.pid_marker.parent_path());
      test::plant_at(plant.plant, request.error_marker, folder / "players-notes.txt");
      test::write_file(request.pid_marker, "4242\n");
      last_request = request;
      ++starts;
      return {};
    };
    test::use_services(std::move(services));
    command::ReplyOutcome reply;
    EXPECT_FALSE(test::waits_on_fifo(crash(error_marker_name()), [&] { reply = launch(); }));
    EXPECT_TRUE(reply.ok) << reply.body;
    EXPECT_TRUE(wait_for_watchdogs());
    fs::remove(crash(error_marker_name()));
    fs::remove(folder / "players-notes.txt");
  }
}

// A client that the player linked into the game folder is the player's choice; another
// account's link is refused, and a file of another account's never gets its mode changed.
TEST_F(Launch, AClientLinkedInRunsOnlyThroughThePlayersOwnLinkToTheirOwnFile) {
  ZARN_SKIP_WITHOUT_OTHER_ACCOUNT();
  struct Case {
    const char* name;
    bool foreign_link;
    bool foreign_file;
    bool runs;
  };
  const Case cases[] = {
      {"the player's own link to their own file", false, false, true},
      {"another account's link", true, false, false},
      {"the player's link to another account's file", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir elsewhere;
    const auto client = elsewhere / "ZarnClient.exe";
    fs::copy_file(ZARN_FAKE_GAME_CLIENT, client);
    ASSERT_EQ(::chmod(client.c_str(), 0644), 0);
    if (c.foreign_file) {
      ASSERT_TRUE(test::give_to_other_account(client));
    }
    fs::remove(folder / "ZarnClient.exe");
    fs::remove(folder / "release");
    // Not a quick exit of 0 or 1, which the watchdog would take for a wrapper's.
    folder.write("fake_client_plan.txt", "exit=7\nwait_for=release\n");
    if (c.foreign_link) {
      ASSERT_TRUE(test::plant_foreign_link(client, folder / "ZarnClient.exe"));
    } else {
      fs::create_symlink(client, folder / "ZarnClient.exe");
    }
    auto reply = launch();
    EXPECT_EQ(reply.ok, c.runs) << reply.body;
    if (c.foreign_link) {
      EXPECT_EQ(reply.body, "Failed to launch game: " + (folder / "ZarnClient.exe").string() +
                                " is a symbolic link of another user account");
    }
    struct stat st {};
    ASSERT_EQ(::stat(client.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.runs ? 0744u : 0644u);
    folder.write("release", "");
    ASSERT_TRUE(wait_for_watchdogs());
  }
}

// The launch markers are never written into a linked crash_reports (the crash upload's scan
// refuses one too), so the launch is refused before anything starts, naming the folder.
TEST_F(Launch, ALinkedCrashReportsFolderIsRefusedBeforeTheStart) {
  test::TempDir elsewhere;
  fs::create_symlink(elsewhere.path(), folder / "crash_reports");
  script_starter("4242\n", std::nullopt);
  auto reply = launch();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "Failed to launch game: " + (folder / "crash_reports").string() +
                            " is a symbolic link");
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(Launch, ClassicClientLeavesNoLaunchFile) {
  fs::remove(folder / "ZarnClient.exe");
  install_client("Zarn.exe");
  folder.write("zarn_launch.dat", "stale");
  script_starter("4242\n", std::nullopt);
  auto reply = launch();
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(last_request.executable, folder / "Zarn.exe");
  EXPECT_FALSE(fs::exists(folder / "zarn_launch.dat"));
}

TEST_F(Launch, MissingExecutableTouchesNothing) {
  for (auto kind : game_folder::GAME_CLIENT_KINDS) {
    test::TempDir empty;
    fs::create_directory(empty / game_folder::executable_name(kind));  // a folder does not count
    auto found = find_game_executable(GameFolder(empty.path().string()), kind);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(),
              "Game executable not found: " + std::string(game_folder::executable_name(kind)));
  }
  fs::remove(folder / "ZarnClient.exe");
  script_starter("4242\n", std::nullopt);
  for (auto name : {"launch_game", "launch_game_with_login"}) {
    auto reply = call(name, {{"gamePath", folder.path().string()},
                             {"username", "hero"},
                             {"password", "pw"},
                             {"remember", true}});
    EXPECT_EQ(reply.body, "Game executable not found: ZarnClient.exe") << name;
    EXPECT_TRUE(fs::is_empty(folder.path())) << name;
    EXPECT_EQ(state(), ENDED) << name;
  }
  EXPECT_EQ(starts, 0);
}

TEST_F(Launch, LoginFilesBeforeTheLaunch) {
  script_starter("4242\n", std::nullopt);
  auto base = Json{{"gamePath", folder.path().string()}, {"remember", true}};

  // Without both a user name and a password nothing is written, whatever `remember` says.
  for (auto [user, pass] : {std::pair{"hero", ""}, {"", "pw"}}) {
    auto args = base;
    args["username"] = user;
    args["password"] = pass;
    EXPECT_TRUE(call("launch_game_with_login", args).ok);
    EXPECT_FALSE(fs::exists(folder / "auto_login.dat"));
    EXPECT_FALSE(fs::exists(folder / "saved_login.dat"));
  }

  // A user name the login file cannot hold stops the command before anything starts.
  auto args = base;
  args["username"] = std::string(256, 'u');
  args["password"] = "pw";
  // The launches above have watchdogs that end the session; let them finish first.
  ASSERT_TRUE(wait_for_watchdogs());
  play::set_play_state(PlayStateKind::ReadyToPlay);
  int before = starts;
  auto refused = call("launch_game_with_login", args);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(starts, before);
  EXPECT_EQ(state(), PlayState(PlayStateKind::ReadyToPlay));

  // With both, the files are written; the watchdog removes the auto-login file when the game ends.
  args["username"] = "hero";
  EXPECT_TRUE(call("launch_game_with_login", args).ok);
  EXPECT_TRUE(fs::exists(folder / "saved_login.dat"));
  ASSERT_TRUE(wait_for_watchdogs());
  EXPECT_FALSE(fs::exists(folder / "auto_login.dat"));
}

TEST_F(Launch, FailedLaunchWithLoginRemovesTheAutoLoginFile) {
  script_starter(std::nullopt, "denied");
  auto reply = call("launch_game_with_login", {{"gamePath", folder.path().string()},
                                               {"username", "hero"},
                                               {"password", "pw"},
                                               {"remember", false}});
  EXPECT_EQ(reply.body, "Windows did not allow the game to start: denied");
  EXPECT_FALSE(fs::exists(folder / "auto_login.dat"));
  EXPECT_FALSE(fs::exists(folder / "saved_login.dat"));
}

TEST_F(Launch, SecondLaunchWhileOneWaitsIsRefusedAtOnce) {
  script_starter(std::nullopt, std::nullopt);  // the first launch waits for its hand-off
  test::TestCall first("launch_game", "main", {{"gamePath", folder.path().string()}});
  ASSERT_TRUE(test::guard_invoke(first.call));
  for (int i = 0; i < 10000 && starts == 0; ++i) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_EQ(starts, 1);
  for (auto name : {"launch_game", "launch_game_with_login"}) {
    test::TestCall second(name, "main",
                          {{"gamePath", folder.path().string()}, {"remember", false}});
    ASSERT_TRUE(test::guard_invoke(second.call));
    EXPECT_EQ(second.wait().body, LAUNCH_IN_PROGRESS);
  }
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(fs::exists(folder / "zarn_launch.dat"));
  while (!first.answered_now()) {
    clock->advance(seconds(5));
    std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_EQ(first.wait().body, HAND_OFF_TIMED_OUT);
  script_starter("4242\n", std::nullopt);
  EXPECT_TRUE(launch().ok);  // the claim was given back
}

// The real starter runs the fake client as a child in the game folder.
TEST_F(Launch, RealClientRunsWatchedAndEndsTheSession) {
  ::setenv("ZARN_TRANSPORT_MODE", "quic", 1);
  ::setenv("ZARN_PROTECTED_ENDPOINT", "127.0.0.1:1", 1);
  ::setenv("ZARN_TEST_KEPT", "kept", 1);
  folder.write("fake_client_plan.txt", "exit=7\nwait_for=release\n");
  folder.write("auto_login.dat", "secret");
  auto reply = launch();
  ::unsetenv("ZARN_TRANSPORT_MODE");
  ::unsetenv("ZARN_PROTECTED_ENDPOINT");
  ::unsetenv("ZARN_TEST_KEPT");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(state(), PlayState(PlayStateKind::GameSessionActive));

  for (int i = 0; i < 10000 && !fs::exists(folder / "fake_client_record.txt"); ++i) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  auto record = folder.read("fake_client_record.txt");
  EXPECT_NE(record.find("cwd=" + fs::canonical(folder.path()).string() + "\n"), std::string::npos);
  EXPECT_NE(record.find("env=ZARN_TEST_KEPT=kept\n"), std::string::npos);
  EXPECT_EQ(record.find("ZARN_TRANSPORT_MODE"), std::string::npos);
  EXPECT_EQ(record.find("ZARN_PROTECTED_ENDPOINT"), std::string::npos);

  folder.write("release", "");
  ASSERT_TRUE(wait_for_watchdogs());
  EXPECT_EQ(state(), ENDED);
  EXPECT_FALSE(fs::exists(folder / "auto_login.dat"));
  bool logged = false;
  for (const auto& e : fs::directory_iterator(folder / "crash_reports")) {
    if (!e.path().filename().string().starts_with("launcher_observed_exit_")) continue;
    auto text = test::read_file(e.path());
    EXPECT_NE(text.find("exit_code_dec=7\n"), std::string::npos) << text;
    logged = true;
  }
  EXPECT_TRUE(logged);
}

// The launcher holds connections and files that a started program must not share: libcurl
// keeps its finished connections open without close-on-exec, and so may any library.
class LauncherDescriptors {
 public:
  LauncherDescriptors() {
    service_.route("GET", "/", [](const test::ServerRequest&) {
      return test::ServerResponse::text(200, "{}");
    });
    auto made = http::ClientFactory{test::HttpServer::ca_file()}.create();
    EXPECT_TRUE(made) << made.error();
    if (!made) return;
    client_.emplace(std::move(*made));
    auto reply = client_->send(http::Request::get(service_.url() + "/api/server/status"));
    EXPECT_TRUE(reply) << reply.error().text;
    inheritable_file_ = ::open("/proc/self/exe", O_RDONLY);
    EXPECT_GE(inheritable_file_, 3);
  }
  ~LauncherDescriptors() {
    if (inheritable_file_ >= 0) ::close(inheritable_file_);
  }

  // Descriptors of this process that an exec without closing them would pass on.
  std::vector<std::string> inheritable() const {
    std::vector<std::string> open;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      int fd = std::stoi(entry.path().filename().string());
      int flags = ::fcntl(fd, F_GETFD);
      std::error_code ec;
      if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0)
        open.push_back(fs::read_symlink(entry.path(), ec).string());
    }
    return open;
  }

 private:
  test::HttpServer service_{{.transport = test::HttpServer::Transport::Tls}};
  std::optional<http::Client> client_;  // holds the kept-alive connection
  int inheritable_file_ = -1;
};

TEST_F(Launch, TheGameAndDetachedProgramsGetOnlyTheStandardStreams) {
  LauncherDescriptors launcher;
  auto inheritable = launcher.inheritable();
  EXPECT_NE(std::find_if(inheritable.begin(), inheritable.end(),
                         [](const auto& what) { return what.starts_with("socket:"); }),
            inheritable.end())
      << "no connection left open to be inherited";

  // Not a quick clean exit, which the watchdog would take for a wrapper's.
  folder.write("fake_client_plan.txt", "exit=7\n");
  auto reply = launch();
  ASSERT_TRUE(reply.ok) << reply.body;
  auto game = wait_for_record(folder.path());
  ASSERT_FALSE(game.empty());
  EXPECT_EQ(descriptors_beyond_the_standard_streams(game), std::vector<std::string>{});

  test::TempDir detached;
  fs::copy_file(ZARN_FAKE_GAME_CLIENT, detached / "next-launcher");
  ASSERT_TRUE(
      platform::start_detached_process({detached / "next-launcher", {}, detached.path(), {}}));
  auto next = wait_for_record(detached.path());
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(descriptors_beyond_the_standard_streams(next), std::vector<std::string>{});
}

}  // namespace
}  // namespace zarn::game_launch
