// The main road through the real launcher window against the sample deployment: a folder typed in,
// checked, the sample game downloaded with a pause and a resume, the sample account signed in, the
// sample client played until it crashes, and on the next start its crash report uploaded. The
// game folder ends identical to the sample manifest.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "gui_harness.hpp"
#include "sample_flow.hpp"

namespace zarn::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A loopback relay in front of one server that passes the server's bytes on slowly, so a
// download lasts long enough to be paused from the window.
class SlowRelay {
 public:
  SlowRelay(int target_port, std::size_t bytes_per_second)
      : target_(target_port), rate_(bytes_per_second) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("the relay cannot listen");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~SlowRelay() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (auto& t : pumps_) t.join();
  }
  int port() const { return port_; }

 private:
  void accept_loop() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(target_));
      if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      pumps_.emplace_back([this, client, server] { pump(client, server, 0); });
      pumps_.emplace_back([this, client, server] {
        pump(server, client, rate_);
        ::close(client);
        ::close(server);
      });
    }
  }
  // Copies `from` to `to`; with a rate, in small pieces spaced to keep to it.
  void pump(int from, int to, std::size_t rate) {
    constexpr std::size_t PIECE = 8 * 1024;
    char buffer[PIECE];
    for (;;) {
      if (stopping_) break;
      timeval wait{0, 200'000};
      ::setsockopt(from, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t got = ::recv(from, buffer, PIECE, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) break;
      for (ssize_t sent = 0; sent < got;) {
        const ssize_t n = ::send(to, buffer + sent, got - sent, MSG_NOSIGNAL);
        if (n <= 0) goto done;
        sent += n;
      }
      if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(got * 1'000'000 / rate));
    }
  done:
    ::shutdown(to, SHUT_WR);
  }

  int listener_ = -1;
  int port_ = 0;
  int target_;
  std::size_t rate_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};

int port_of(const std::string& url) {
  std::smatch m;
  if (!std::regex_search(url, m, std::regex(R"(^https://127\.0\.0\.1:(\d+))")))
    throw std::runtime_error("not a loopback address: " + url);
  return std::stoi(m[1].str());
}

std::string with_port(const std::string& url, int port) {
  return std::regex_replace(url, std::regex(R"(^https://127\.0\.0\.1:\d+)"),
                            "https://127.0.0.1:" + std::to_string(port));
}

// Runs zarn-invoke against the deployment and gives its answer's last line.
std::string invoke(const Deployment& d, const fs::path& work, const std::string& command,
                   const Json& args) {
  const fs::path args_file = work / "invoke-args.json";
  std::ofstream(args_file) << args.dump();
  const std::string line = std::string("'") + ZARN_INVOKE + "' --mirror '" + d.primary +
                           "' --fallback-mirror '" + d.fallback + "' --web-root '" + d.web_root +
                           "' --ca-file '" + d.ca + "' " + command + " '@" + args_file.string() +
                           "' 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const auto last = out.rfind('\n');
  return last == std::string::npos ? out : out.substr(last + 1);
}

class MainRoadGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ZARN_APP_EMBEDS_FIXTURE) GTEST_SKIP() << "the launcher embeds the fixture front end";
  }

  std::unique_ptr<LauncherSession> start(const VirtualDisplay& display) {
    return std::make_unique<LauncherSession>(work_.path(), display.name(), work_ / "home",
                                             ZARN_APP_LAUNCHER);
  }

  test::TempDir work_;
};

TEST_F(MainRoadGuiTest, FolderDownloadSignInPlayAndCrashReportUpload) {
  Deployment deployment(work_.path());
  SlowRelay relay(port_of(deployment.primary), 256 * 1024);
  point_launchers_at(deployment, with_port(deployment.primary, relay.port()));
  // The sample client the launcher starts crashes at once and leaves a crash report.
  ::setenv("ZARN_SAMPLE_CLIENT", "--crash", 1);
  VirtualDisplay display(work_ / "xvfb.log");
  const fs::path chosen = work_ / "my games";
  fs::create_directories(chosen);
  fs::path game;

  {
    auto s = start(display);
    ASSERT_NO_FATAL_FAILURE(dismiss_directx_notice(*s));

    // The check finds the sample game missing; the new client is offered only its executable, the
    // old one the whole game.
    ASSERT_NO_FATAL_FAILURE(choose_folder(*s, chosen));
    ASSERT_TRUE(s->set_value("#login-client", "classic"));
    ASSERT_TRUE(status_is(*s, "Update Available", "6 files")) << status(*s) << "\n" << s->output();
    game = s->async_script("window.__ZARN_BRIDGE__.invoke('get_game_path').then(arguments[0]);")
               .get<std::string>();
    ASSERT_EQ(game.parent_path(), chosen) << game;

    // Download with progress, paused and resumed from the banner.
    ASSERT_TRUE(click_text(*s, ".play-btn", "UPDATE")) << status(*s);
    ASSERT_TRUE(s->has(".download-banner .banner-percent")) << status(*s) << "\n" << s->output();
    ASSERT_TRUE(eventually([&] {
      return s->script(
                 "return Number.parseInt(document.querySelector('.banner-percent')?.textContent ?? "
                 "'0') > 0;") == true;
    })) << "no progress shown: "
        << status(*s);
    ASSERT_TRUE(click_text(*s, ".banner-actions button", "Pause")) << "no Pause button";
    ASSERT_TRUE(eventually([&] { return s->text(".banner-title") == "Download paused"; }))
        << status(*s) << "\n"
        << s->output();
    ASSERT_TRUE(status_is(*s, "Download Paused", s->text(".status-pill"))) << status(*s);
    // Bytes already on their way may still land just after the pause.
    std::this_thread::sleep_for(500ms);
    const std::string paused_at = s->text(".banner-percent");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(s->text(".banner-percent"), paused_at) << "the download went on while paused";
    ASSERT_TRUE(click_text(*s, ".banner-actions button", "Resume")) << "no Resume button";
    ASSERT_TRUE(eventually(
        [&] { return status(*s).ends_with("| Verified | All files verified and ready | PLAY"); },
        90s))
        << "the download did not end ready: " << status(*s) << "\n"
        << s->output();
    ASSERT_TRUE(fs::exists(game / "ZarnClient.exe"));

    ASSERT_NO_FATAL_FAILURE(sign_in_to_sample_account(*s));
    EXPECT_TRUE(s->has(".user-stats-panel"));

    // Play: the sample client starts, crashes and leaves its report; the status returns to ready.
    const std::string ready = status(*s);
    ASSERT_TRUE(click_text(*s, ".play-btn", "PLAY")) << status(*s);
    const auto report_ready = [&] {
      if (!fs::exists(game / "crash_reports")) return false;
      for (const auto& entry : fs::directory_iterator(game / "crash_reports"))
        if (fs::exists(entry.path() / "crash.json") && !fs::exists(entry.path() / "In_Progress"))
          return true;
      return false;
    };
    ASSERT_TRUE(eventually(report_ready))
        << "the client left no crash report: " << status(*s) << "\n"
        << s->output();
    ASSERT_TRUE(eventually([&] { return status(*s) == ready; }))
        << "after the client: " << status(*s) << "\nbefore: " << ready;
  }

  // The upload takes only a report left alone for 45 seconds: this one is made older.
  // The launcher keeps its own note of the exit beside the client's report folder.
  fs::path report;
  for (const auto& entry : fs::directory_iterator(game / "crash_reports"))
    if (fs::exists(entry.path() / "crash.json")) report = entry.path();
  const auto older = fs::file_time_type::clock::now() - 2min;
  fs::last_write_time(report, older);
  for (const auto& entry : fs::recursive_directory_iterator(report))
    fs::last_write_time(entry.path(), older);

  {
    // A second start uploads the report the client left.
    auto s = start(display);
    ASSERT_TRUE(eventually([&] { return fs::exists(report / "uploaded.json"); }, 60s))
        << "the crash report was not uploaded\n"
        << s->output();
    EXPECT_NE(read_text(report / "uploaded.json").find("\"server_report_id\": \"sample-report-1\""),
              std::string::npos)
        << read_text(report / "uploaded.json");
    EXPECT_TRUE(
        fs::exists(fs::path(deployment.state) / "web" / "crash_uploads" / "sample-report-1.json"));
  }

  // The game folder is the sample manifest's: a verify finds nothing to download.
  const std::string manifest =
      invoke(deployment, work_.path(), "download_manifest", Json::object());
  const Json parsed = Json::parse(manifest, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << manifest;
  EXPECT_EQ(invoke(deployment, work_.path(), "verify_files",
                   {{"gamePath", game.string()}, {"manifest", parsed}}),
            "[]");
}

}  // namespace
}  // namespace zarn::gui
