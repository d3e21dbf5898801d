#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "tunnel/protocol/messages.hpp"
#include "tunnel_fixture.hpp"

namespace zarn::tunnel {
namespace {

using test_support::StartedTunnelTest;
using test_support::TunnelTest;
using namespace std::chrono_literals;

class QuicSupervision : public StartedTunnelTest {
 protected:
  bool still_ready() {
    return std::holds_alternative<transport_state::Ready>(read_quic_state(transport_->state_));
  }
};

TEST_F(QuicSupervision, TwentyGameConnectionsAtOnceAndTheTwentyFirstIsClosed) {
  std::vector<platform::TcpConnection> games;
  for (std::size_t i = 0; i < 20; ++i) {
    auto game = greeted(protocol::GAME_PORTS[i % 8]);
    ASSERT_TRUE(game) << i;
    games.push_back(std::move(*game));
  }
  auto refused = game_connect(7575);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(ends(*refused));

  games.front().shutdown_send();  // one relay ends in order, and its slot comes back
  EXPECT_TRUE(ends(games.front()));
  std::optional<platform::TcpConnection> next;
  for (int attempt = 0; attempt < 50 && !next; ++attempt) {
    next = greeted(7581);
    if (!next) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(next);
  EXPECT_TRUE(still_ready());
}

TEST_F(QuicSupervision, EachDirectionEndsInOrder) {
  auto game = greeted(7576);
  ASSERT_TRUE(game);
  const std::vector<std::uint8_t> tail = {'b', 'y', 'e'};
  ASSERT_TRUE(game->write_all(tail));
  game->shutdown_send();  // the gateway sees the stream's orderly end and the server echoes
  EXPECT_EQ(read_bytes(*game, 3), tail);
  EXPECT_TRUE(ends(*game));  // the server's end comes back as the TCP sending side's shut-down
}

TEST_F(QuicSupervision, StreamFaultsCloseOnlyTheirConnectionAndGiveTheSlotBack) {
  const struct {
    test::StreamFault fault;
    bool hello_first;
  } cases[] = {
      {test::StreamFault::WrongEcho, false},
      {test::StreamFault::Refuse, false},
      {test::StreamFault::Silent, false},  // closed once the stream time limit passes
      {test::StreamFault::ResetAfterHello, true},
      {test::StreamFault::ResetWithHello, true},  // bytes that came before a reset still arrive
  };
  for (const auto& c : cases) {
    gateway_->set_stream_fault(c.fault);
    for (int i = 0; i < (c.fault == test::StreamFault::Silent ? 2 : 21); ++i) {
      auto game = game_connect(7577);
      ASSERT_TRUE(game);
      if (c.hello_first) {
        EXPECT_TRUE(read_bytes(*game, test::FakeGameServer::hello().size()));
      }
      EXPECT_TRUE(ends(*game));
    }
    gateway_->set_stream_fault(test::StreamFault::None);
    EXPECT_TRUE(greeted()) << static_cast<int>(c.fault);
    EXPECT_TRUE(still_ready());
  }
}

TEST_F(QuicSupervision, AGatewayCloseFailsTheTunnelAndClosesEveryGameConnection) {
  auto first = greeted(8484);
  auto second = greeted(7580);
  ASSERT_TRUE(first && second);
  auto connection = gateway_->latest(1000ms);
  ASSERT_TRUE(connection);
  connection->close(0, "gateway maintenance");
  const auto failed = await_failed(*transport_, 3000ms);
  EXPECT_EQ(failed.code, 6);
  EXPECT_TRUE(failed.reconnect_required);
  EXPECT_EQ(failed.message, "QUIC tunnel was lost; restart Glimmer and log in again");
  EXPECT_TRUE(ends(*first));
  EXPECT_TRUE(ends(*second));
  auto status = quic_transport_status(*transport_);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().code(), 6);
  EXPECT_FALSE(game_connect(8484));  // the listeners are gone
}

TEST_F(QuicSupervision, AStoppedTunnelNeverRecordsFailed) {
  auto game = greeted();
  ASSERT_TRUE(game);
  stop_quic_transport(*transport_);
  EXPECT_TRUE(ends(*game));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(
      std::holds_alternative<transport_state::NotConnected>(read_quic_state(transport_->state_)));
  auto close = gateway_->launcher_close(2000ms);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, 257u);
}

// The listening socket of the tunnel on 127.0.0.1:`port`, found among this process's descriptors.
int listening_socket_on(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int listening = 0;
    socklen_t size = sizeof(listening);
    sockaddr_in local{};
    socklen_t local_size = sizeof(local);
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening == 1 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 &&
        local.sin_family == AF_INET && ntohs(local.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

TEST_F(QuicSupervision, AFailedListenerEndsTheTunnelAndClosesItAsStopped) {
  auto game = greeted(8484);
  ASSERT_TRUE(game);
  const int listener = listening_socket_on(7579);
  ASSERT_GE(listener, 0);
  ::shutdown(listener, SHUT_RDWR);  // its accept now fails for good
  const auto failed = await_failed(*transport_, 3000ms);
  EXPECT_EQ(failed.code, 3);
  EXPECT_TRUE(failed.reconnect_required);
  EXPECT_EQ(failed.message, "A local tunnel listener failed; restart Glimmer and log in again");
  EXPECT_TRUE(ends(*game));
  auto close = gateway_->launcher_close(2000ms);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, 257u);
  EXPECT_EQ(close->reason, "tunnel stopped");
}

// Fills every free descriptor below the limit it sets, keeping one back for the caller; the
// next descriptor anyone else asks for is refused with "too many open files".
class DescriptorSqueeze {
 public:
  DescriptorSqueeze() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    for (;;) {  // fill every hole below the highest open descriptor
      const int fd = ::dup(0);
      if (fd < 0) break;
      held_.push_back(fd);
      if (fd >= highest_open()) break;
    }
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(held_.back() + 1);
    ::setrlimit(RLIMIT_NOFILE, &tight);
  }
  // Frees the one descriptor the next call may take.
  void free_one() {
    ::close(held_.back());
    held_.pop_back();
  }
  ~DescriptorSqueeze() {
    ::setrlimit(RLIMIT_NOFILE, &saved_);
    for (int fd : held_) ::close(fd);
  }

 private:
  static int highest_open() {
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    return highest - 1;  // the directory listing itself held one
  }
  rlimit saved_{};
  std::vector<int> held_;
};

TEST_F(QuicSupervision, RunningOutOfDescriptorsForAMomentDoesNotEndTheTunnel) {
  std::optional<platform::TcpConnection> game;
  {
    DescriptorSqueeze squeeze;
    squeeze.free_one();
    game = game_connect(7578);  // takes the last one: the listener's accept finds none
    ASSERT_TRUE(game);
    std::this_thread::sleep_for(300ms);  // the accept fails and is retried meanwhile
  }
  auto hello = read_bytes(*game, test::FakeGameServer::hello().size());
  EXPECT_TRUE(hello);
  EXPECT_TRUE(still_ready());
}

}  // namespace
}  // namespace zarn::tunnel

namespace zarn::tunnel {
namespace {

using QuicLoss = test_support::TunnelTest;

TEST_F(QuicLoss, AGatewayThatGoesSilentOrDropsThePathIsLostAfterTheIdleTimeout) {
  for (bool drop : {false, true}) {
    start_gateway();
    auto p = plan();
    p.idle_timeout = 800ms;
    p.keep_alive_interval = 200ms;
    QuicTransport transport(std::move(p));
    ASSERT_TRUE(start_quic_transport(transport));
    auto game = game_connect(8484);
    ASSERT_TRUE(game);
    ASSERT_TRUE(read_bytes(*game, test::FakeGameServer::hello().size()));
    std::this_thread::sleep_for(1200ms);  // keep-alives hold the quiet tunnel open
    EXPECT_TRUE(std::holds_alternative<transport_state::Ready>(read_quic_state(transport.state_)));
    auto connection = gateway_->latest(1000ms);
    ASSERT_TRUE(connection);
    if (drop) {
      connection->drop_silently();
    } else {
      connection->stall();
    }
    EXPECT_TRUE(ends(*game));
    const auto failed = await_failed(transport, 3000ms);
    EXPECT_EQ(failed.code, 6);
    EXPECT_TRUE(failed.reconnect_required);
    gateway_.reset();
  }
  expect_nothing_left_behind(fds_before_, threads_before_);
}

}  // namespace
}  // namespace zarn::tunnel
