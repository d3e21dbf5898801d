#pragma once

// The game gateway's side of the tunnel, for tests and the benchmark: it speaks the tunnel
// protocol on the same QUIC library in its server role, checks the control message against the
// lease, relays each stream to a fake game server that first sends a game hello, and injects
// the faults a test asks for.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/quic/quic.hpp"
#include "tunnel/fake_game_server.hpp"
#include "tunnel/protocol/messages.hpp"
#include "tunnel/test_certificate.hpp"

namespace zarn::test {

enum class AuthFault { None, Refuse, WrongEcho, OversizedAck, HugeLength, Silent };
// ResetAfterHello resets the stream 100 ms after the hello, ResetWithHello right behind it.
// The held faults send the hello themselves and hold the stream until they are released:
// StopSending reads 64 KiB of the upload, asks the launcher to stop sending and, once released,
// sends "bye" and its end; StopThenDownload reads 64 KiB of the upload, asks the launcher to stop
// sending and at once sends `download_after_stop()` and its end; ResetSending resets its own
// sending side once the upload begins and keeps the whole upload; SlowReader reads 4 KiB every 20
// ms, at full speed once released; Unread reads nothing and drops the stream once released.
enum class StreamFault {
  None,
  Refuse,
  WrongEcho,
  Silent,
  ResetAfterHello,
  ResetWithHello,
  StopSending,
  StopThenDownload,
  ResetSending,
  SlowReader,
  Unread,
};

struct GatewayLease {
  std::string gateway_id = "gw-test-01";
  std::string ticket = "ticket-for-the-test";
  tunnel::protocol::Bytes32 lease_nonce{};
  std::array<std::uint8_t, 32> launcher_seed{};
};

class TestGateway {
 public:
  TestGateway(GatewayLease lease, TestCertificate certificate, std::uint16_t port = 443,
              std::array<std::uint8_t, 4> address = {127, 0, 0, 1});
  ~TestGateway();

  void set_auth_fault(AuthFault fault) { auth_fault_ = fault; }
  void set_stream_fault(StreamFault fault) { stream_fault_ = fault; }
  // The launcher key to accept from now on instead of the lease seed's, for a launcher whose
  // key is made only when its session starts.
  void expect_launcher_key(const std::array<std::uint8_t, 32>& public_key);

  // The connection that last passed or failed authentication.
  std::shared_ptr<platform::quic::Connection> latest(std::chrono::milliseconds wait);
  // How the launcher closed its next connection not asked about yet, in the order they came.
  std::optional<platform::quic::CloseReason> launcher_close(std::chrono::milliseconds wait);
  int authenticated() const { return authenticated_.load(); }
  std::vector<std::uint16_t> ports_seen();
  std::size_t relays_running() const { return relays_.load(); }
  // How many held faults have struck (stopped the launcher's sending or reset their own).
  int faults_struck() const { return faults_struck_.load(); }
  void release_held_streams();
  // The upload a ResetSending stream took in, once it ended.
  std::optional<std::vector<std::uint8_t>> kept_upload(std::chrono::milliseconds wait);
  FakeGameServer& game_server() { return *game_; }
  // What a StopThenDownload stream sends after its stop: 4 MiB of a pattern.
  static std::vector<std::uint8_t> download_after_stop();

 private:
  void accept_loop();
  void serve(std::shared_ptr<platform::quic::Connection> connection);
  bool authenticate(platform::quic::Stream& control);
  void relay(const std::shared_ptr<platform::quic::Connection>& connection,
             platform::quic::Stream stream);
  void hold(StreamFault fault, platform::quic::Stream& stream);
  bool held();

  GatewayLease lease_;
  std::unique_ptr<FakeGameServer> game_;
  std::unique_ptr<platform::quic::Server> server_;
  std::atomic<AuthFault> auth_fault_{AuthFault::None};
  std::atomic<StreamFault> stream_fault_{StreamFault::None};
  std::atomic<bool> stopping_{false};
  std::atomic<int> authenticated_{0};
  std::atomic<std::size_t> relays_{0};
  std::atomic<int> faults_struck_{0};
  bool released_ = false;
  std::optional<std::vector<std::uint8_t>> kept_upload_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<platform::quic::Connection> latest_;
  std::optional<std::array<std::uint8_t, 32>> launcher_key_;
  std::vector<std::shared_ptr<platform::quic::Connection>> connections_;
  std::size_t closes_taken_ = 0;
  std::vector<std::uint16_t> ports_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// The launcher's public key for a seed, as the gateway learns it from the lease.
std::array<std::uint8_t, 32> public_key_of(const std::array<std::uint8_t, 32>& seed);

}  // namespace zarn::test
