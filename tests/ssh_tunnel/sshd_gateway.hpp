#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_grants/ssh_credentials.hpp"
#include "support/temp_dir.hpp"
#include "tunnel/fake_game_server.hpp"

namespace zarn::test {

// A game gateway for the SSH fallback: a real sshd with its own host key that trusts one
// certificate authority, started per connection from a listener on 127.0.0.1. Each sshd runs
// in a network namespace of its own whose 127.0.0.1:8484 is the fake game server, so the
// gateway end of every forward reaches the game and never the client's own listeners.
class SshdGateway {
 public:
  // Listens on `address` (127.0.0.1 unless a test gives one of its network's own).
  explicit SshdGateway(std::array<std::uint8_t, 4> address = {127, 0, 0, 1});
  ~SshdGateway();

  std::uint16_t port() const { return port_; }
  // A grant for the user of the test, signed by the gateway's CA; `validity` is ssh-keygen's
  // -V text of the certificate.
  ssh_tunnel::SshTunnelGrant grant(const std::string& validity = "-5m:+1h") const;
  // The host key line of another key than the gateway's.
  std::string foreign_host_key() const;
  // Stops accepting: later connections are refused.
  void kill();
  int game_connections() const { return game_->connections(); }
  std::string log() const;

 private:
  void accept_loop();
  void spawn_sshd(int connection);

  std::array<std::uint8_t, 4> address_;
  TempDir dir_;
  std::unique_ptr<FakeGameServer> game_;
  int gateway_netns_ = -1;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> sshd_pids_;
  std::thread thread_;
};

// Process ids of every running process whose command line names `program`, ours or not.
std::vector<int> processes_named(const std::string& program);

}  // namespace zarn::test
