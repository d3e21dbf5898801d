// Relayed throughput and added latency of the QUIC game tunnel against plain loopback TCP to
// the same fake game server, in one run, inside a private network namespace (UDP 443 and the
// game ports): zarn-tunnel-bench [MIB] [ROUNDS].

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.hpp"
#include "platform/tunnel_crypto.hpp"
#include "tunnel/quic/quic_transport.hpp"
#include "tunnel/test_gateway.hpp"

namespace {

using namespace zarn;
using Clock = std::chrono::steady_clock;

std::size_t peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

struct CpuTime {
  double user = 0;
  double system = 0;
};

// User and system time of every thread of the process so far.
CpuTime cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

bool read_exact(platform::TcpConnection& tcp, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = tcp.read_some(out.subspan(got));
    if (!n || *n == 0) return false;
    got += *n;
  }
  return true;
}

std::optional<platform::TcpConnection> greeted(std::uint16_t port) {
  auto tcp = platform::TcpConnection::connect({127, 0, 0, 1}, port);
  std::vector<std::uint8_t> hello(test::FakeGameServer::hello().size());
  if (!tcp || !read_exact(*tcp, hello)) return std::nullopt;
  return tcp;
}

// MiB per second of bytes sent and echoed back at the same time.
double throughput(std::uint16_t port, std::size_t total) {
  auto tcp = greeted(port);
  if (!tcp) return 0;
  const auto start = Clock::now();
  std::thread writer([&] {
    std::vector<std::uint8_t> block(65536, 0x5A);
    for (std::size_t sent = 0; sent < total; sent += block.size()) {
      if (!tcp->write_all(std::span(block).first(std::min(block.size(), total - sent)))) return;
    }
  });
  std::vector<std::uint8_t> buffer(65536);
  std::size_t received = 0;
  while (received < total) {
    auto n = tcp->read_some(buffer);
    if (!n || *n == 0) break;
    received += *n;
  }
  writer.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return received == total ? static_cast<double>(total) / (1024.0 * 1024.0) / seconds : 0;
}

struct Latency {
  double p50_us = 0;
  double p99_us = 0;
};

Latency round_trips(std::uint16_t port, int rounds) {
  auto tcp = greeted(port);
  if (!tcp) return {};
  std::vector<double> samples;
  std::vector<std::uint8_t> request(64, 0x21), reply(64);
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!tcp->write_all(request) || !read_exact(*tcp, reply)) return {};
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 1024;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 1000;
  test::GatewayLease lease;
  lease.lease_nonce.fill(0x4C);
  if (!platform::secure_random(lease.launcher_seed)) return 1;
  const auto certificate = test::make_current_certificate();
  test::TestGateway gateway(lease, certificate);

  tunnel::QuicTunnelPlan plan;
  plan.gateway_id = lease.gateway_id;
  plan.spki_pins = {certificate.spki_pin};
  plan.ticket = SecretText(lease.ticket);
  plan.lease_nonce = SecretText(std::string(lease.lease_nonce.begin(), lease.lease_nonce.end()));
  plan.launcher_proof = SecretText(std::string(lease.launcher_seed.begin(), lease.launcher_seed.end()));
  plan.gateway_ip = {127, 0, 0, 1};
  tunnel::QuicTransport transport(std::move(plan));
  if (auto started = tunnel::start_quic_transport(transport); !started) {
    std::fprintf(stderr, "tunnel did not start: %s\n", started.error().message().c_str());
    return 1;
  }
  const std::size_t total = mib * 1024 * 1024;
  const std::uint16_t direct = gateway.game_server().port();
  const std::size_t rss_before = peak_rss_kib();
  const CpuTime cpu_start = cpu_time();
  const double tcp_rate = throughput(direct, total);
  const CpuTime cpu_tcp = cpu_time();
  const double tunnel_rate = throughput(8484, total);
  const CpuTime cpu_tunnel = cpu_time();
  const Latency tcp_latency = round_trips(direct, rounds);
  const Latency tunnel_latency = round_trips(8484, rounds);
  std::printf("throughput, %zu MiB echoed: loopback TCP %.1f MiB/s, tunnel %.1f MiB/s, ratio %.2f\n",
              mib, tcp_rate, tunnel_rate, tcp_rate > 0 ? tunnel_rate / tcp_rate : 0.0);
  std::printf("CPU time of the process per transfer (user + system): loopback TCP %.2f + %.2f s,"
              " tunnel %.2f + %.2f s\n",
              cpu_tcp.user - cpu_start.user, cpu_tcp.system - cpu_start.system,
              cpu_tunnel.user - cpu_tcp.user, cpu_tunnel.system - cpu_tcp.system);
  std::printf("round trips, %d x 64 bytes: TCP p50 %.0f us p99 %.0f us; tunnel p50 %.0f us p99 %.0f us;"
              " added at p99 %.0f us\n",
              rounds, tcp_latency.p50_us, tcp_latency.p99_us, tunnel_latency.p50_us,
              tunnel_latency.p99_us, tunnel_latency.p99_us - tcp_latency.p99_us);
  std::printf("peak resident memory of the process (launcher side and gateway together): %zu KiB,"
              " %zu KiB before the transfers\n",
              peak_rss_kib(), rss_before);
  tunnel::stop_quic_transport(transport);
  return tunnel_rate > 0 && tcp_rate > 0 ? 0 : 1;
}
