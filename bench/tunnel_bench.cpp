// Relayed throughput, added latency and CPU of the QUIC game tunnel against plain loopback TCP
// and against an OpenSSH port forward (the launcher's own ssh options, through a local sshd with
// throw-away keys) to the same fake game server, interleaved in one run inside a private network
// namespace: zarn-tunnel-bench [MIB] [ROUNDS]. The port forward needs real root and sshd's
// /run/sshd (bench/CMakeLists.txt's bench_tunnel gives both); without them it is left out.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/crypto/tunnel_crypto.hpp"
#include "platform/tcp_socket.hpp"
#include "ssh_tunnel/ssh_process.hpp"
#include "tunnel/open_files.hpp"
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

// Round trips through the tunnel while another game connection uploads as fast as it can to a
// gateway that reads it slowly.
Latency round_trips_beside_slow_upload(test::TestGateway& gateway, int rounds) {
  gateway.set_stream_fault(test::StreamFault::SlowReader);
  auto bulk = greeted(7575);
  gateway.set_stream_fault(test::StreamFault::None);
  if (!bulk) return {};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<std::uint8_t> block(65536, 0x5A);
    while (!done && bulk->write_all(block)) {
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the upload fills what it may
  const Latency beside = round_trips(8484, rounds);
  done = true;
  gateway.release_held_streams();
  writer.join();
  bulk->shutdown_send();
  return beside;
}

namespace fs = std::filesystem;

constexpr std::uint16_t SSHD_PORT = 2222;
constexpr std::uint16_t FORWARD_PORT = 18484;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool run_and_wait(const fs::path& program, std::vector<std::string> arguments) {
  auto child = platform::ChildProcess::start({program, std::move(arguments)});
  if (!child) return false;
  for (int i = 0; i < 500; ++i) {
    auto exit = child->try_wait();
    if (exit && *exit) return (*exit)->exit_code == 0u;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// User and system seconds of `roots` and every process descending from them.
double cpu_of_tree(const std::vector<int>& roots) {
  std::map<int, int> parent;
  std::map<int, double> seconds;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string value;
    std::vector<std::string> rest;
    while (fields >> value) rest.push_back(value);
    if (rest.size() < 13) continue;
    const int pid = std::stoi(name);
    parent[pid] = std::stoi(rest[1]);
    seconds[pid] = (std::stod(rest[11]) + std::stod(rest[12])) / tick;
  }
  double total = 0;
  for (const auto& [pid, spent] : seconds) {
    for (int at = pid; at > 1; at = parent.count(at) ? parent[at] : 0) {
      if (std::find(roots.begin(), roots.end(), at) != roots.end()) {
        total += spent;
        break;
      }
    }
  }
  return total;
}

// sshd on 127.0.0.1:2222 and the launcher's ssh client forwarding 127.0.0.1:18484 to the game
// server, with keys made for this run only.
class PortForward {
 public:
  explicit PortForward(std::uint16_t game_port) {
    if (!fs::is_directory("/run/sshd") || ::geteuid() != 0) {
      why_ = "sshd needs real root and /run/sshd";
      return;
    }
    dir_ = fs::temp_directory_path() / ("zarn-tunnel-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char* key : {"host_key", "user"}) {
      if (!run_and_wait("/usr/bin/ssh-keygen",
                        {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", (dir_ / key).string()})) {
        why_ = "ssh-keygen failed";
        return;
      }
    }
    std::ofstream(dir_ / "sshd_config")
        << "HostKey " << (dir_ / "host_key").string() << "\nListenAddress 127.0.0.1:" << SSHD_PORT
        << "\nAuthorizedKeysFile " << (dir_ / "user.pub").string()
        << "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
           "PermitRootLogin prohibit-password\nAllowTcpForwarding local\nUsePAM no\n"
           "PidFile none\nStrictModes no\nLogLevel ERROR\n";
    auto sshd = platform::ChildProcess::start(
        {"/usr/sbin/sshd", {"-D", "-e", "-f", (dir_ / "sshd_config").string()}});
    if (!sshd) {
      why_ = "sshd did not start";
      return;
    }
    sshd_.emplace(std::move(*sshd));
    const std::string host_key = read_text(dir_ / "host_key.pub");
    std::ofstream(dir_ / "known_hosts") << zarn::ssh_tunnel::SSH_HOST_ALIAS << " "
                                        << host_key.substr(0, host_key.rfind(' ')) << "\n";
    ssh_tunnel::SshTunnelGrant grant;
    grant.host = SecretText("127.0.0.1");
    grant.port = SSHD_PORT;
    grant.username = SecretText("root");
    ssh_tunnel::CredentialPaths paths{dir_ / "user", dir_ / "known_hosts", std::nullopt};
    // The launcher's own options; its eight game-port forwards become one to the game server,
    // as the tunnel's listeners hold the game ports.
    std::vector<std::string> arguments;
    const auto launcher = ssh_tunnel::ssh_arguments(grant, paths);
    for (std::size_t i = 0; i < launcher.size(); ++i) {
      if (launcher[i] == "-L") {
        ++i;
        continue;
      }
      if (launcher[i] == "--") {
        arguments.insert(arguments.end(), {"-L", "127.0.0.1:" + std::to_string(FORWARD_PORT) +
                                                     ":127.0.0.1:" + std::to_string(game_port)});
      }
      arguments.push_back(launcher[i]);
    }
    for (int attempt = 0; attempt < 100 && !ssh_; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!platform::TcpConnection::connect({127, 0, 0, 1}, SSHD_PORT)) continue;
      auto ssh = platform::ChildProcess::start({"/usr/bin/ssh", arguments});
      if (ssh) ssh_.emplace(std::move(*ssh));
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (greeted(FORWARD_PORT)) return;
    }
    why_ = "the port forward did not come up";
  }
  ~PortForward() {
    if (ssh_) ssh_->kill_and_wait();
    if (sshd_) sshd_->kill_and_wait();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  bool ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  double cpu_seconds() const {
    std::vector<int> roots;
    if (ssh_) roots.push_back(static_cast<int>(ssh_->pid()));
    if (sshd_) roots.push_back(static_cast<int>(sshd_->pid()));
    return cpu_of_tree(roots);
  }

 private:
  fs::path dir_;
  std::optional<platform::ChildProcess> sshd_;
  std::optional<platform::ChildProcess> ssh_;
  std::string why_;
};

double seconds_of(const CpuTime& t) { return t.user + t.system; }

void print_path(const char* name, double rate, const Latency& latency, double cpu_per_gib) {
  std::printf("%-13s throughput %7.1f MiB/s   p50 %6.0f us   p99 %6.0f us   CPU %6.2f s/GiB\n",
              name, rate, latency.p50_us, latency.p99_us, cpu_per_gib);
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
  plan.launcher_proof =
      SecretText(std::string(lease.launcher_seed.begin(), lease.launcher_seed.end()));
  plan.gateway_ip = {127, 0, 0, 1};
  tunnel::QuicTransport transport(std::move(plan));
  if (auto started = tunnel::start_quic_transport(transport); !started) {
    std::fprintf(stderr, "tunnel did not start: %s\n", started.error().message().c_str());
    return 1;
  }
  const std::size_t total = mib * 1024 * 1024;
  const double gib = static_cast<double>(total) / (1024.0 * 1024.0 * 1024.0);
  const std::uint16_t direct = gateway.game_server().port();
  PortForward forward(direct);
  if (!forward.ready()) std::printf("OpenSSH port forward left out: %s\n", forward.why().c_str());
  const std::size_t rss_before = peak_rss_kib();

  // Interleaved, so a change in the machine's load falls on every path alike.
  const CpuTime cpu_start = cpu_time();
  const double tcp_rate = throughput(direct, total);
  const CpuTime cpu_tcp = cpu_time();
  const double tunnel_rate = throughput(8484, total);
  const CpuTime cpu_tunnel = cpu_time();
  double forward_rate = 0;
  double forward_cpu = 0;
  CpuTime cpu_forward_start{};
  CpuTime cpu_forward_end{};
  if (forward.ready()) {
    const double before = forward.cpu_seconds();
    cpu_forward_start = cpu_time();
    forward_rate = throughput(FORWARD_PORT, total);
    cpu_forward_end = cpu_time();
    forward_cpu = forward.cpu_seconds() - before;
  }
  const Latency tcp_latency = round_trips(direct, rounds);
  const Latency tunnel_latency = round_trips(8484, rounds);
  const Latency forward_latency = forward.ready() ? round_trips(FORWARD_PORT, rounds) : Latency{};
  const Latency beside_latency = round_trips_beside_slow_upload(gateway, rounds);

  // Each path is charged what its transfer costs this process (echoing client, game server and,
  // for the tunnel, both of its ends) beyond the same transfer over plain TCP; the port forward
  // adds ssh's and sshd's. A relay that hands the game smaller pieces makes the client and the
  // game server work harder, and that counts against whichever path causes it.
  const double tcp_cpu = seconds_of(cpu_tcp) - seconds_of(cpu_start);
  const double tunnel_cpu = seconds_of(cpu_tunnel) - seconds_of(cpu_tcp) - tcp_cpu;
  if (forward.ready()) {
    forward_cpu +=
        std::max(0.0, seconds_of(cpu_forward_end) - seconds_of(cpu_forward_start) - tcp_cpu);
  }
  std::printf("%zu MiB echoed, %d round trips of 64 bytes\n", mib, rounds);
  print_path("loopback TCP", tcp_rate, tcp_latency, tcp_cpu / gib);
  print_path("QUIC tunnel", tunnel_rate, tunnel_latency, tunnel_cpu / gib);
  if (forward.ready()) print_path("port forward", forward_rate, forward_latency, forward_cpu / gib);
  std::printf("added at p99: tunnel %.0f us, port forward %.0f us\n",
              tunnel_latency.p99_us - tcp_latency.p99_us,
              forward.ready() ? forward_latency.p99_us - tcp_latency.p99_us : 0.0);

  std::printf(
      "fairness: tunnel ping-pong beside a bulk upload the gateway reads slowly p50 %.0f us"
      "   p99 %.0f us, alone p50 %.0f us   p99 %.0f us; p99 ratio %.2f\n",
      beside_latency.p50_us, beside_latency.p99_us, tunnel_latency.p50_us, tunnel_latency.p99_us,
      beside_latency.p99_us / std::max(1.0, tunnel_latency.p99_us));

  // Threads of the process with 20 game connections open through the tunnel: the test
  // gateway's game server adds one per connection, the launcher side none.
  const std::size_t threads_idle = test::thread_count();
  std::vector<platform::TcpConnection> open;
  for (int i = 0; i < 20; ++i) {
    if (auto tcp = greeted(tunnel::protocol::GAME_PORTS[static_cast<std::size_t>(i) % 8])) {
      open.push_back(std::move(*tcp));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf(
      "threads of the process: %zu with the tunnel idle, %zu with %zu game connections open"
      " (the test gateway's game server adds one per connection)\n",
      threads_idle, test::thread_count(), open.size());
  open.clear();
  std::printf(
      "peak resident memory of the process (launcher side and gateway together): %zu KiB,"
      " %zu KiB before the transfers\n",
      peak_rss_kib(), rss_before);
  if (forward.ready() && forward_rate > 0 && forward_cpu > 0) {
    std::printf("tunnel / port forward: throughput ratio %.2f, p99 ratio %.2f, CPU ratio %.2f\n",
                tunnel_rate / forward_rate,
                (tunnel_latency.p99_us - tcp_latency.p99_us) /
                    std::max(1.0, forward_latency.p99_us - tcp_latency.p99_us),
                tunnel_cpu / forward_cpu);
  }
  tunnel::stop_quic_transport(transport);
  return tunnel_rate > 0 && tcp_rate > 0 ? 0 : 1;
}
