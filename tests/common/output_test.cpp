#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/output.hpp"

namespace zarn {
namespace {

TEST(Output, ConcurrentLinesStayWhole) {
  out::Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) out::line("writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& l : lines) EXPECT_EQ(l.rfind("writer ", 0), 0u) << l;
  EXPECT_TRUE(capture.contains("writer 7 line 199"));
}

TEST(Output, ControlCharactersAreEscapedSoEachCallIsOneLine) {
  out::Capture capture;
  out::line("a\nb\r\tc\x1b[31m\x7f d\xc3\xa9");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"a\\nb\\r\\tc\\x1b[31m\\x7f d\xc3\xa9"});
}

// The probe process, its standard input and output as pipes.
class Probe {
 public:
  explicit Probe(int count) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = ZARN_OUTPUT_PROBE, lines = std::to_string(count);
    char* argv[] = {program.data(), lines.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Probe() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  bool started() const { return pid_ > 0; }
  // What the probe has printed once `text` has arrived, or after `seconds` without it.
  std::string read_until(std::string_view text, int seconds) {
    for (int waited = 0; received_.find(text) == std::string::npos && waited < seconds * 10;) {
      pollfd ready{from_, POLLIN, 0};
      if (::poll(&ready, 1, 100) == 0) {
        ++waited;
        continue;
      }
      char buffer[4096];
      ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) break;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }
  void go() {
    (void)!::write(to_, "go\n", 3);
    ::close(std::exchange(to_, -1));
  }
  int exit_status() {
    int status = -1;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return status;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string received_;
};

// Lines are gathered into few writes, yet a line shows while the process is still running, and
// a burst arrives whole and in order when the process ends right after it.
TEST(Output, LinesReachTheStreamWhileRunningAndAllBeforeTheEnd) {
  constexpr int BURST = 20000;
  Probe probe(BURST);
  ASSERT_TRUE(probe.started());
  EXPECT_EQ(probe.read_until("waiting\n", 30), "waiting\n")
      << "a lone line must not wait for more lines or for the end";
  probe.go();
  std::string expected = "waiting\n";
  for (int i = 0; i < BURST; ++i) expected += "line " + std::to_string(i) + "\n";
  const std::string got = probe.read_until(expected, 30);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "lines lost or out of order";
  EXPECT_EQ(probe.exit_status(), 0);
}

}  // namespace
}  // namespace zarn
