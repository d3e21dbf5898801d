#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <numeric>

#include "tunnel_fixture.hpp"

namespace zarn::tunnel {
namespace {

using test_support::StartedTunnelTest;
using test_support::TunnelTest;
using namespace std::chrono_literals;

// Far above what any of these takes on a loaded machine, far below how long a frozen relay
// stays frozen.
constexpr auto BOUND = 10s;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return bytes;
}

// Faults of one stream that the gateway injects while other game connections run beside it.
class QuicRelayFaults : public StartedTunnelTest {
 protected:
  void TearDown() override {
    gateway_->release_held_streams();
    StartedTunnelTest::TearDown();
  }

  // The held fault strikes the next game connection only; it is greeted like any other.
  std::optional<platform::TcpConnection> greeted_with(test::StreamFault fault, std::uint16_t port) {
    gateway_->set_stream_fault(fault);
    auto game = greeted(port);
    gateway_->set_stream_fault(test::StreamFault::None);
    return game;
  }

  // `work` within the bound; a wait that outlasts it is ended.
  static bool within(platform::TcpConnection& tcp, const std::function<bool()>& work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(BOUND) == std::future_status::ready) return done.get();
    tcp.interrupt();
    done.wait();
    return false;
  }

  // `size` bytes sent while their echo is read back, compared byte for byte.
  static bool echoes(platform::TcpConnection& tcp, std::size_t size) {
    const auto sent = pattern(size, 7);
    return within(tcp, [&] {
      std::thread writer([&] { tcp.write_all(sent); });
      auto back = read_bytes(tcp, size);
      writer.join();
      return back == sent;
    });
  }

  // A new game connection is greeted and echoed.
  bool new_connection_served(std::uint16_t port) {
    auto game = game_connect(port);
    if (!game) return false;
    return within(*game,
                  [&] {
                    return read_bytes(*game, test::FakeGameServer::hello().size()).has_value();
                  }) &&
           echoes(*game, 4096);
  }

  std::uint64_t buffered() { return transport_->handle_->connection->buffered_bytes(); }

  bool buffered_reaches(const std::function<bool(std::uint64_t)>& wanted) {
    const auto until = std::chrono::steady_clock::now() + BOUND;
    while (!wanted(buffered())) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  bool buffered_empties() {
    return buffered_reaches([](std::uint64_t n) { return n == 0; });
  }

  // `count` game connections open at once, each greeted and echoed. A slot comes back once its
  // relay's end reaches the pump, so a connection closed at once for want of one is tried again.
  bool served_together(std::size_t count) {
    std::vector<platform::TcpConnection> open;
    const auto until = std::chrono::steady_clock::now() + BOUND;
    while (open.size() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      auto game = game_connect(protocol::GAME_PORTS[open.size() % 8]);
      if (game && within(*game, [&] {
            return read_bytes(*game, test::FakeGameServer::hello().size()).has_value();
          })) {
        open.push_back(std::move(*game));
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    return std::all_of(open.begin(), open.end(), [](auto& game) { return echoes(game, 4096); });
  }

  bool relays_short_of_room(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + BOUND;
    while (transport_->handle_->connection->relays_short_of_room() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  bool faults_struck(int count) {
    const auto until = std::chrono::steady_clock::now() + BOUND;
    while (gateway_->faults_struck() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Writes blocks until the connection refuses them or `size` went; a test that gives up early
  // ends its writes.
  class Upload {
   public:
    Upload(platform::TcpConnection& tcp, std::size_t size)
        : tcp_(tcp), thread_([&tcp, size] {
            const auto block = pattern(65536, 3);
            for (std::size_t sent = 0; sent < size && tcp.write_all(block); sent += block.size()) {
            }
          }) {}
    Upload(Upload&&) = default;
    ~Upload() {
      if (!thread_.joinable()) return;
      tcp_.interrupt();
      thread_.join();
    }
    void join() { thread_.join(); }

   private:
    platform::TcpConnection& tcp_;
    std::thread thread_;
  };
};

TEST_F(QuicRelayFaults, AStopFromTheGatewayEndsOnlyTheUploadOfItsConnection) {
  auto bystander = greeted(7575);
  auto stopped = greeted_with(test::StreamFault::StopSending, 7576);
  ASSERT_TRUE(bystander && stopped);
  Upload writer(*stopped, 8 * 1024 * 1024);
  ASSERT_TRUE(faults_struck(1));
  EXPECT_TRUE(buffered_empties()) << buffered();
  EXPECT_TRUE(echoes(*bystander, 1024 * 1024));
  EXPECT_TRUE(new_connection_served(7577));

  gateway_->release_held_streams();  // the downward direction still carries the gateway's end
  EXPECT_TRUE(within(*stopped, [&] {
    return read_bytes(*stopped, 3) == std::vector<std::uint8_t>{'b', 'y', 'e'} && ends(*stopped);
  }));
  writer.join();
  EXPECT_TRUE(buffered_empties()) << buffered();
}

// The game reads its download slowly and uploads all the while, though the gateway stopped the
// upload: the relay's socket still holds part of the download for the game when the gateway's
// end arrives, and the game's bytes keep coming in.
TEST_F(QuicRelayFaults, AStoppedUploadLosesNoneOfTheDownload) {
  auto game = greeted_with(test::StreamFault::StopThenDownload, 7575);
  ASSERT_TRUE(game);
  const auto expected = test::TestGateway::download_after_stop();
  std::vector<std::uint8_t> got(expected.size());
  std::size_t at = 0;
  std::optional<std::size_t> after_end;
  {
    Upload writer(*game, std::size_t{1} << 40);  // until the connection refuses it
    EXPECT_TRUE(within(*game, [&] {
      while (at < got.size()) {
        std::this_thread::sleep_for(2ms);
        const std::size_t piece = std::min<std::size_t>(16384, got.size() - at);
        auto n = game->read_some(std::span(got).subspan(at, piece));
        if (!n || *n == 0) return false;
        at += *n;
      }
      std::array<std::uint8_t, 64> more{};
      after_end = game->read_some(more);
      return true;
    }));
  }
  EXPECT_EQ(at, expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(after_end, std::optional<std::size_t>(0));  // a clean end, not a reset
  EXPECT_TRUE(buffered_empties()) << buffered();
  EXPECT_TRUE(new_connection_served(7576));
}

// Five games vanish (their sockets reset) while their relays do not read: after the gateway
// stopped their uploads, or while their streams have no credit left. The gateway keeps every
// stream open, so only the games' sockets can tell the relays to end and give back their slots
// and their share of the connection's window.
class QuicRelayWaits : public QuicRelayFaults,
                       public ::testing::WithParamInterface<test::StreamFault> {};

TEST_P(QuicRelayWaits, AGameThatVanishesMeanwhileGivesBackItsSlot) {
  constexpr int GAMES = 5;
  std::vector<platform::TcpConnection> games;
  for (std::size_t i = 0; i < GAMES; ++i) {
    auto game = greeted_with(GetParam(), protocol::GAME_PORTS[i]);
    ASSERT_TRUE(game) << i;
    games.push_back(std::move(*game));
  }
  {
    std::vector<Upload> writers;
    writers.reserve(games.size());
    for (auto& game : games) writers.emplace_back(game, std::size_t{1} << 40);
    if (GetParam() == test::StreamFault::StopSending) {
      ASSERT_TRUE(faults_struck(GAMES));
      ASSERT_TRUE(buffered_empties()) << buffered();  // every relay heard of its stop
    } else {
      ASSERT_TRUE(relays_short_of_room(GAMES));
    }
  }  // the writers end here, each with a shutdown of its game's socket
  for (auto& game : games) {
    const int fd = game.release();
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
  }
  EXPECT_TRUE(buffered_empties()) << buffered();  // before other traffic could wake the relays
  EXPECT_TRUE(served_together(20));
}

INSTANTIATE_TEST_SUITE_P(StoppedOrWithoutCredit, QuicRelayWaits,
                         ::testing::Values(test::StreamFault::StopSending,
                                           test::StreamFault::Unread),
                         [](const auto& info) {
                           return info.param == test::StreamFault::StopSending ? "AfterAStop"
                                                                               : "WithoutCredit";
                         });

TEST_F(QuicRelayFaults, AResetFromTheGatewayEndsOnlyTheDownwardDirection) {
  auto game = greeted_with(test::StreamFault::ResetSending, 7578);
  ASSERT_TRUE(game);
  const auto sent = pattern(8 * 1024 * 1024, 11);
  std::thread writer([&] {
    if (game->write_all(sent)) game->shutdown_send();
  });
  EXPECT_TRUE(within(*game, [&] { return ends(*game); }));  // once the upload has ended
  writer.join();
  auto kept = gateway_->kept_upload(BOUND);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), sent.size());
  EXPECT_TRUE(*kept == sent);
  EXPECT_TRUE(new_connection_served(7579));
  EXPECT_TRUE(buffered_empties()) << buffered();
}

TEST_F(QuicRelayFaults, AStreamTheGatewayReadsSlowlyHoldsUpNoOtherConnection) {
  auto slow = greeted_with(test::StreamFault::SlowReader, 7580);
  ASSERT_TRUE(slow);
  Upload writer(*slow, 8 * 1024 * 1024);
  ASSERT_TRUE(buffered_reaches([](std::uint64_t n) { return n >= 256 * 1024; }));
  auto bystander = greeted(7581);
  ASSERT_TRUE(bystander);
  EXPECT_TRUE(echoes(*bystander, 1024 * 1024));
  EXPECT_TRUE(within(*bystander, [&] {
    for (int round = 0; round < 50; ++round) {
      const std::vector<std::uint8_t> ping(64, static_cast<std::uint8_t>(round));
      if (!bystander->write_all(ping) || read_bytes(*bystander, ping.size()) != ping) return false;
    }
    return true;
  }));
  EXPECT_TRUE(new_connection_served(8484));

  gateway_->release_held_streams();
  writer.join();
  slow->shutdown_send();
  EXPECT_TRUE(within(*slow, [&] { return ends(*slow); }));
  EXPECT_TRUE(buffered_empties()) << buffered();
}

TEST_F(QuicRelayFaults, TwentyBusyStreamsResetAtOnceLeaveTheTunnelServing) {
  std::vector<platform::TcpConnection> busy;
  for (std::size_t i = 0; i < 20; ++i) {
    auto game = greeted(protocol::GAME_PORTS[i % 8]);
    ASSERT_TRUE(game) << i;
    busy.push_back(std::move(*game));
  }
  std::vector<Upload> writers;
  writers.reserve(busy.size());
  for (auto& game : busy) writers.emplace_back(game, 64 * 1024 * 1024);
  ASSERT_TRUE(buffered_reaches([](std::uint64_t n) { return n >= 1024 * 1024; }));
  auto gateway_side = gateway_->latest(1000ms);
  ASSERT_TRUE(gateway_side);
  gateway_side->end_relays();  // resets every stream, both directions, at once
  for (auto& game : busy) EXPECT_TRUE(within(game, [&] { return ends(game); }));
  for (auto& writer : writers) writer.join();
  EXPECT_TRUE(buffered_empties()) << buffered();

  std::vector<platform::TcpConnection> later;
  for (std::size_t i = 0; i < 20; ++i) {
    std::optional<platform::TcpConnection> game;
    // The slots come back as each relay's end reaches the pump.
    for (int attempt = 0; attempt < 100 && !game; ++attempt) {
      game = game_connect(protocol::GAME_PORTS[i % 8]);
      if (game && !within(*game, [&] {
            return read_bytes(*game, test::FakeGameServer::hello().size()).has_value();
          })) {
        game.reset();
        std::this_thread::sleep_for(20ms);
      }
    }
    ASSERT_TRUE(game) << i;
    EXPECT_TRUE(echoes(*game, 4096)) << i;
    later.push_back(std::move(*game));
  }
}

// The gateway's side: bytes a stream received and nobody read go back to the connection's window
// when the stream is dropped, or the launcher could send nothing more once they fill it.
TEST_F(QuicRelayFaults, UnreadBytesOfResetStreamsGoBackToTheWindow) {
  std::vector<platform::TcpConnection> games;
  for (std::size_t i = 0; i < 8; ++i) {
    auto game = greeted_with(test::StreamFault::Unread, protocol::GAME_PORTS[i]);
    ASSERT_TRUE(game) << i;
    games.push_back(std::move(*game));
  }
  // Within each stream's window, together most of the connection's.
  for (auto& game : games) ASSERT_TRUE(game.write_all(pattern(448 * 1024, 5)));
  ASSERT_TRUE(buffered_empties()) << buffered();  // all of it reached the gateway
  for (auto& game : games) {                      // abruptly: each relay resets its stream
    const int fd = game.release();
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
  }
  gateway_->release_held_streams();
  auto game = greeted(8484);
  ASSERT_TRUE(game);
  EXPECT_TRUE(echoes(*game, 1024 * 1024));
}

}  // namespace
}  // namespace zarn::tunnel
