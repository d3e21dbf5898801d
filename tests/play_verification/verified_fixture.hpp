#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "common/process_state.hpp"
#include "common/runtime.hpp"
#include "platform/crypto/tunnel_crypto.hpp"
#include "platform/shell.hpp"
#include "platform/tcp_socket.hpp"
#include "play_verification/launch_authorization.hpp"
#include "play_verification/observers.hpp"
#include "play_verification/play_preparation.hpp"
#include "play_verification/play_state.hpp"
#include "play_verification/tunnel_start.hpp"
#include "ssh_tunnel/openssh_install.hpp"
#include "stand_in/http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_folders.hpp"
#include "tunnel/fake_game_server.hpp"
#include "tunnel/manager/transport_registry.hpp"
#include "tunnel/test_gateway.hpp"
#include "verification/lease_fixture.hpp"
#include "verification/provider_standin.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::test {

using namespace std::chrono_literals;

inline constexpr std::string_view SITE_HOST = "verify.zarn.test";
inline constexpr std::array<std::uint8_t, 4> GATEWAY_IP{11, 0, 0, 1};

// The application handle as a test sees it: it records the windows made and closed. The real
// window needs the GTK shell, whose own tests drive it.
class RecordingWindows : public platform::shell::Windows {
 public:
  bool exists(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return open_.contains(std::string(label));
  }
  Status create(const platform::shell::WindowSpec& spec) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return fail("refused");
    if (!open_.insert(spec.label).second) return fail("label in use");
    created_.push_back(spec);
    return {};
  }
  Status focus(std::string_view) override { return {}; }
  Status close(std::string_view label) override {
    std::lock_guard lock(mutex_);
    ++closed_;
    open_.erase(std::string(label));
    return {};
  }
  Status set_inner_size(std::string_view, platform::shell::LogicalSize) override { return {}; }
  Status center(std::string_view) override { return {}; }

  std::vector<platform::shell::WindowSpec> created() {
    std::lock_guard lock(mutex_);
    return created_;
  }
  int closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  void refuse() {
    std::lock_guard lock(mutex_);
    refuse_ = true;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> open_;
  std::vector<platform::shell::WindowSpec> created_;
  int closed_ = 0;
  bool refuse_ = false;
};

inline std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The game's hello through the tunnel's login port.
inline std::optional<std::vector<std::uint8_t>> hello_through_tunnel() {
  auto tcp = platform::TcpConnection::connect({127, 0, 0, 1}, 8484);
  if (!tcp) return std::nullopt;
  std::vector<std::uint8_t> out(FakeGameServer::hello().size());
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = tcp->read_some(std::span(out).subspan(got));
    if (!n || *n == 0) return std::nullopt;
    got += *n;
  }
  return out;
}

inline Json game_ports() { return Json::array({8484, 7575, 7576, 7577, 7578, 7579, 7580, 7581}); }

// The stand-in provider handing out leases for the QUIC test gateway, a game folder and the
// services of a verified preparation that reach them.
class VerifiedPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_state::reset_all_for_tests();
    folder.write("ZarnClient.exe", "MZ");
    gateway_lease.lease_nonce.fill(0x4C);
    certificate = make_current_certificate();
    gateway = std::make_unique<TestGateway>(gateway_lease, certificate, 443, GATEWAY_IP);
    auto identity = platform::Ed25519Key::from_seed(play::installation_identity()->seed.span());
    provider.trust_installation(identity->public_key());
    provider.on_start([this](const ProviderSessionSeen& session) {
      gateway->expect_launcher_key(session.ed25519_public);
    });
    provider.set_lease_maker([this](const ProviderSessionSeen&,
                                    const std::optional<ProviderRefreshSeen>& refresh) {
      std::uint64_t generation = refresh ? refresh->generation : 0;
      std::lock_guard lock(mutex);
      Json lease = next_leases.empty() ? quic_lease(generation) : next_leases.front()(generation);
      if (!next_leases.empty()) next_leases.erase(next_leases.begin());
      return ProviderLeaseAnswer{lease.dump(), lease["expiresAt"].get<std::uint64_t>()};
    });
    http::ClientFactory factory{HttpServer::ca_file()};
    services.provider = *play::open_https_provider(provider.origin(), factory);
    services.windows = &windows;
    services.hosts = {std::string(SITE_HOST), "challenges.cloudflare.com"};
    services.session = {std::string(SITE_HOST), 600, 20ms};
    services.ssh = {ssh_tunnel::built_in_openssh_source(factory), factory, "https://127.0.0.1:9/"};
    // Timers of earlier tests may still sleep, so their record lives as long as the process.
    play::set_expiry_observer([](std::uint64_t, play::ExpiryEvent event) {
      if (event != play::ExpiryEvent::Waiting) return;
      std::lock_guard lock(timers().mutex);
      timers().started.push_back(std::chrono::steady_clock::now());
    });
  }

  void TearDown() override {
    provider.release();
    play::clear_play_authorization();
    EXPECT_TRUE(workers_idle());
    process_state::reset_all_for_tests();
  }

  static std::int64_t now() { return clock().unix_seconds(); }

  // A QUIC lease for the test gateway that passes every check now.
  Json quic_lease(std::uint64_t generation) const {
    std::array<std::uint8_t, 32> refresh_nonce{};
    refresh_nonce.fill(static_cast<std::uint8_t>(0x60 + generation));
    return Json{{"leaseId", "lease-1"},
                {"accountId", 4711},
                {"gatewayId", gateway_lease.gateway_id},
                {"gatewayIp", "11.0.0.1"},
                {"certPin", play::encode_base64_url(certificate.spki_pin)},
                {"transport", "quic"},
                {"allowedPorts", game_ports()},
                {"tier", 0},
                {"issuedAt", now() - 1},
                {"expiresAt", now() + 60},
                {"nonce", play::encode_base64_url(gateway_lease.lease_nonce)},
                {"ticket", gateway_lease.ticket},
                {"refreshNonce", play::encode_base64_url(refresh_nonce)},
                {"refreshGeneration", generation}};
  }

  Json ssh_lease(std::uint64_t generation) const {
    std::array<std::uint8_t, 16> nonce{};
    nonce.fill(static_cast<std::uint8_t>(0x20 + generation));
    Json lease{{"leaseId", "lease-1"},
               {"accountId", 4711},
               {"gatewayId", "gw-ssh"},
               {"gatewayIp", "11.0.0.2"},
               {"transport", "ssh"},
               {"tier", 0},
               {"allowedPorts", game_ports()},
               {"issuedAt", now() - 1},
               {"expiresAt", now() + 60},
               {"nonce", play::encode_base64_url(nonce)},
               {"refreshNonce", play::encode_base64_url(nonce)},
               {"refreshGeneration", generation}};
    lease.update(play::test::ssh_credentials());
    return lease;
  }

  // Leases handed out in this order before the default QUIC lease again.
  void then_hand_out(std::function<Json(std::uint64_t generation)> lease) {
    std::lock_guard lock(mutex);
    next_leases.push_back(std::move(lease));
  }

  Result<play::PlayGateView> prepare(std::uint32_t selection = 0) {
    return play::prepare_play_session(SecretText("token"), folder / "ZarnClient.exe", selection,
                                      &services);
  }
  std::future<Result<play::PlayGateView>> prepare_async(std::uint32_t selection = 0) {
    return std::async(std::launch::async, [this, selection] { return prepare(selection); });
  }

  struct ExpiryTimers {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> started;
  };
  static ExpiryTimers& timers() {
    static ExpiryTimers record;
    return record;
  }
  // The live selections' expiry timers still asleep: each sleeps 20 seconds from its start.
  static std::size_t timers_asleep() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(timers().mutex);
    return static_cast<std::size_t>(std::ranges::count_if(
        timers().started, [&](auto started) { return now < started + 20500ms; }));
  }

  // Every task of the worker pool has ended but the expiry timers, which sleep their time out
  // (the pool keeps its threads).
  static bool workers_idle(std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto stats = runtime::worker_stats();
      if (stats.threads - stats.idle <= timers_asleep()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

  template <class Condition>
  static bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  UserDataFolders user_folders;
  TempDir folder;
  GatewayLease gateway_lease;
  TestCertificate certificate;
  std::unique_ptr<TestGateway> gateway;
  VerificationProviderStandIn provider{std::string(SITE_HOST)};
  RecordingWindows windows;
  play::VerificationServices services;
  std::mutex mutex;
  std::vector<std::function<Json(std::uint64_t)>> next_leases;
};

}  // namespace zarn::test
