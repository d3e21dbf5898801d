#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "../main/call_helpers.hpp"
#include "common/clock.hpp"
#include "dll_fixture.hpp"
#include "hello_server.hpp"
#include "support/test_commands.hpp"
#include "server_catalog/hello_probe.hpp"

namespace zarn::server_catalog {
namespace {

using namespace std::chrono_literals;
using test::hello_bytes;
using test::HelloServer;

constexpr platform::Ipv4Endpoint LOGIN_ENDPOINT{{11, 0, 0, 9}, 8484};
constexpr platform::Ipv4Endpoint GAME_ENDPOINT{{11, 0, 0, 9}, 7575};

// Probes run on a clock that only the stand-in servers move, so every latency and every
// deadline in these tests is exact.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ZARN_PRIVATE_NETWORK") == nullptr) {
      GTEST_SKIP() << "runs only inside its private network namespace (in_private_network.sh)";
    }
    set_clock_for_tests(clock_);
  }
  void TearDown() override { set_clock_for_tests(nullptr); }

  // Answers with the hello after moving the clock on by `delay`.
  HelloServer::Answer hello_after(Clock::Duration delay,
                                  std::vector<std::uint8_t> bytes = hello_bytes(20, 83, 7)) {
    return [this, delay, bytes](HelloServer& s, int fd) {
      clock_->advance(delay);
      s.send(fd, bytes);
    };
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(ProbeTest, HelloMustBeWellFormed) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool answers;
  } cases[] = {
      {"L 13 with N 0", hello_bytes(13, 83, 0), true},
      {"L 64 with N 51", hello_bytes(64, 83, 51), true},
      {"L 12", hello_bytes(12, 83, 0), false},  // too short even though N adds up to nothing
      {"L 65", hello_bytes(65, 83, 52), false},
      {"version 84", hello_bytes(20, 84, 7), false},
      {"N that does not add up", hello_bytes(20, 83, 8), false},
      {"closed after the length", {20, 0}, false},
      {"closed one byte short", [] {
         auto b = hello_bytes(20, 83, 7);
         b.pop_back();
         return b;
       }(), false},
      {"closed at once", {}, false},
  };
  for (const auto& c : cases) {
    HelloServer server("11.0.0.9", 8484, hello_after(3ms, c.bytes));
    auto latency = probe_game_server(LOGIN_ENDPOINT);
    EXPECT_EQ(latency.has_value(), c.answers) << c.name;
    if (c.answers) {
      EXPECT_EQ(latency, 3u) << c.name;
    }
  }
}

TEST_F(ProbeTest, ConnectionAndReadsShareOneBudget) {
  {
    HelloServer server("11.0.0.9", 8484, hello_after(1199ms));
    EXPECT_EQ(probe_game_server(LOGIN_ENDPOINT), 1199u) << "just inside the budget";
  }
  {
    HelloServer server("11.0.0.9", 8484, hello_after(1200ms));
    EXPECT_EQ(probe_game_server(LOGIN_ENDPOINT), std::nullopt) << "the budget has run out";
  }
  {
    HelloServer server("11.0.0.9", 8484, [this](HelloServer& s, int fd) {
      auto hello = hello_bytes(20, 83, 7);
      s.send(fd, {hello.begin(), hello.begin() + 2});
      clock_->advance(700ms);
      s.send(fd, {hello.begin() + 2, hello.begin() + 10});
      clock_->advance(600ms);
      s.send(fd, {hello.begin() + 10, hello.end()});
    });
    EXPECT_EQ(probe_game_server(LOGIN_ENDPOINT), std::nullopt) << "slow in parts";
  }
  {
    // Accepts and stays silent: the probe gives up once the clock passes the budget.
    HelloServer server("11.0.0.9", 8484, [this](HelloServer& s, int fd) {
      s.keep_open(fd);
      clock_->advance(1200ms);
    });
    EXPECT_EQ(probe_game_server(LOGIN_ENDPOINT), std::nullopt) << "silent";
  }
  EXPECT_EQ(probe_game_server(LOGIN_ENDPOINT), std::nullopt) << "refused";
}

TEST_F(ProbeTest, PairGivesTheLargerLatencyWhenBothAnswer) {
  {
    HelloServer login("11.0.0.9", 8484, hello_after(30ms));
    HelloServer game("11.0.0.9", 7575, hello_after(50ms));
    EXPECT_EQ(probe_server_pair(LOGIN_ENDPOINT, GAME_ENDPOINT), 50u);
  }
  {
    HelloServer login("11.0.0.9", 8484, hello_after(80ms));
    HelloServer game("11.0.0.9", 7575, hello_after(20ms));
    EXPECT_EQ(probe_server_pair(LOGIN_ENDPOINT, GAME_ENDPOINT), 80u);
  }
  {
    HelloServer login("11.0.0.9", 8484, hello_after(30ms));
    EXPECT_EQ(probe_server_pair(LOGIN_ENDPOINT, GAME_ENDPOINT), std::nullopt)
        << "nothing on port 7575";
  }
  {
    HelloServer game("11.0.0.9", 7575, hello_after(20ms));
    EXPECT_EQ(probe_server_pair(LOGIN_ENDPOINT, GAME_ENDPOINT), std::nullopt);
    EXPECT_EQ(game.accepted(), 0) << "the second endpoint is not tried after the first failed";
  }
}

command::ReplyOutcome ping(std::uint32_t server) {
  zarn::test::TestCall t("ping_server", "main",
                         {{"gamePath", test::fixture_folder("good64").string()}, {"server", server}});
  EXPECT_TRUE(zarn::test::guard_invoke(t.call));
  return t.wait(std::chrono::seconds(60));
}

// The installed catalog puts proxy 12 on 11.0.0.2 and the secondary server 23 on 11.0.0.3.
TEST_F(ProbeTest, PingServerProbesTheCatalogHost) {
  HelloServer login("11.0.0.2", 8484, hello_after(40ms));
  HelloServer game("11.0.0.2", 7575, hello_after(25ms));
  auto answered = ping(12);
  EXPECT_TRUE(answered.ok) << answered.body;
  EXPECT_EQ(answered.body, "40");

  auto silent_host = ping(23);
  EXPECT_TRUE(silent_host.ok) << silent_host.body;
  EXPECT_EQ(silent_host.body, "null");
  EXPECT_EQ(ping(0).body, "null");
}

// Every probe of a burst waits on the event loop, not on a thread of its own: a burst of
// silent servers all end once the clock passes their budget.
TEST_F(ProbeTest, ManyProbesAtOnceAllEndAtTheDeadline) {
  HelloServer silent("11.0.0.9", 8484, [](HelloServer& s, int fd) { s.keep_open(fd); });
  constexpr int PROBES = 32;
  std::vector<std::future<std::optional<std::uint64_t>>> probes;
  for (int i = 0; i < PROBES; ++i) {
    probes.push_back(std::async(std::launch::async, [] { return probe_game_server(LOGIN_ENDPOINT); }));
  }
  while (silent.accepted() < PROBES) std::this_thread::sleep_for(1ms);
  clock_->advance(1200ms);
  for (auto& probe : probes) EXPECT_EQ(probe.get(), std::nullopt);
}

}  // namespace
}  // namespace zarn::server_catalog
