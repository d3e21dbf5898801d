// Relayed throughput (one connection, and four together), added latency and CPU of the QUIC game
// tunnel against plain loopback TCP and against an OpenSSH port forward (the launcher's own ssh
// options, through a local sshd with throw-away keys) to the same fake game server, in rounds
// that interleave the paths, inside a private network namespace:
// zarn-tunnel-bench [MIB] [ROUND_TRIPS] [ROUNDS]. The port forward needs real root and sshd's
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

// MiB per second of bytes sent and echoed back at the same time, over `connections` game
// connections together, each carrying its share of `total`.
double throughput(std::uint16_t port, std::size_t total, std::size_t connections) {
  std::vector<platform::TcpConnection> games;
  for (std::size_t i = 0; i < connections; ++i) {
    auto tcp = greeted(port);
    if (!tcp) return 0;
    games.push_back(std::move(*tcp));
  }
  const std::size_t share = total / connections;
  std::atomic<std::size_t> received{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (auto& tcp : games) {
    threads.emplace_back([&tcp, share] {
      std::vector<std::uint8_t> block(65536, 0x5A);
      for (std::size_t sent = 0; sent < share; sent += block.size()) {
        if (!tcp.write_all(std::span(block).first(std::min(block.size(), share - sent)))) return;
      }
    });
    threads.emplace_back([&tcp, &received, share] {
      std::vector<std::uint8_t> buffer(65536);
      std::size_t got = 0;
      while (got < share) {
        auto n = tcp.read_some(buffer);
        if (!n || *n == 0) break;
        got += *n;
      }
      received += got;
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t moved = share * connections;
  return received == moved ? static_cast<double>(moved) / (1024.0 * 1024.0) / seconds : 0;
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

// One path's figures of one round: one connection alone, four together, and round trips.
struct PathRound {
  double rate_one = 0;  // MiB/s
  double rate_four = 0;
  double cpu_one = 0;  // seconds charged to the path, for `total` bytes
  double cpu_four = 0;
  Latency latency;
};

struct Path {
  std::uint16_t port = 0;
  const PortForward* forward = nullptr;  // its processes' CPU counts too
};

// The process's CPU for the transfer, plus that of the port forward's processes.
std::pair<double, double> timed_transfer(const Path& path, std::size_t total,
                                         std::size_t connections) {
  const double outside_before = path.forward ? path.forward->cpu_seconds() : 0;
  const CpuTime before = cpu_time();
  const double rate = throughput(path.port, total, connections);
  const double own = seconds_of(cpu_time()) - seconds_of(before);
  const double outside = path.forward ? path.forward->cpu_seconds() - outside_before : 0;
  return {rate, own + outside};
}

PathRound measure(const Path& path, std::size_t total, int round_trip_count) {
  PathRound round;
  std::tie(round.rate_one, round.cpu_one) = timed_transfer(path, total, 1);
  std::tie(round.rate_four, round.cpu_four) = timed_transfer(path, total, 4);
  round.latency = round_trips(path.port, round_trip_count);
  return round;
}

// Each relayed path is charged what its transfer costs beyond the same transfer over plain
// TCP in the same round: the echoing client and the game server work alike on every path, and a
// relay that hands them smaller pieces makes them work harder, which counts against it.
void charge_beyond(PathRound& path, const PathRound& tcp) {
  path.cpu_one = std::max(0.0, path.cpu_one - tcp.cpu_one);
  path.cpu_four = std::max(0.0, path.cpu_four - tcp.cpu_four);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_spread(const char* what, const std::vector<double>& values) {
  if (values.empty()) return;
  std::printf("  %-34s min %5.2f   median %5.2f   max %5.2f\n", what,
              *std::min_element(values.begin(), values.end()), median(values),
              *std::max_element(values.begin(), values.end()));
}

// A path's medians over the rounds.
void print_path(const char* name, const std::vector<PathRound>& rounds, double gib,
                const std::vector<PathRound>* tcp) {
  auto of = [&](auto field) {
    std::vector<double> values;
    for (const auto& round : rounds) values.push_back(field(round));
    return median(values);
  };
  std::printf("%-13s one %7.1f MiB/s   four %7.1f MiB/s   p50 %6.0f us   p99 %6.0f us", name,
              of([](const PathRound& r) { return r.rate_one; }),
              of([](const PathRound& r) { return r.rate_four; }),
              of([](const PathRound& r) { return r.latency.p50_us; }),
              of([](const PathRound& r) { return r.latency.p99_us; }));
  if (tcp != nullptr) {
    std::printf("   CPU one %5.2f s/GiB   four %5.2f s/GiB",
                of([&](const PathRound& r) { return r.cpu_one / gib; }),
                of([&](const PathRound& r) { return r.cpu_four / gib; }));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 1024;
  const int round_trip_count = argc > 2 ? std::stoi(argv[2]) : 1000;
  const int rounds = std::max(1, argc > 3 ? std::stoi(argv[3]) : 5);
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

  // Rounds of tunnel and port forward side by side, the order turned each round, so a change
  // in the machine's load falls on both alike; each round's ratios are taken within it.
  const Path tcp_path{direct, nullptr};
  const Path tunnel_path{8484, nullptr};
  const Path forward_path{FORWARD_PORT, &forward};
  std::vector<PathRound> tcp_rounds, tunnel_rounds, forward_rounds;
  std::vector<double> one_ratio, four_ratio, cpu_one_ratio, cpu_four_ratio, p99_ratio;
  std::printf(
      "%zu MiB echoed per transfer (four connections share it), %d round trips of 64 bytes,"
      " %d rounds\n",
      mib, round_trip_count, rounds);
  for (int round = 0; round < rounds; ++round) {
    PathRound tcp = measure(tcp_path, total, round_trip_count);
    PathRound tunnel;
    PathRound forwarded;
    const bool tunnel_first = round % 2 == 0;
    if (tunnel_first) tunnel = measure(tunnel_path, total, round_trip_count);
    if (forward.ready()) forwarded = measure(forward_path, total, round_trip_count);
    if (!tunnel_first) tunnel = measure(tunnel_path, total, round_trip_count);
    charge_beyond(tunnel, tcp);
    charge_beyond(forwarded, tcp);
    std::printf("round %d (%s first): tunnel one %.1f four %.1f MiB/s", round + 1,
                tunnel_first ? "tunnel" : "forward", tunnel.rate_one, tunnel.rate_four);
    if (forward.ready()) {
      std::printf(", port forward one %.1f four %.1f MiB/s", forwarded.rate_one,
                  forwarded.rate_four);
      one_ratio.push_back(tunnel.rate_one / std::max(1e-9, forwarded.rate_one));
      four_ratio.push_back(tunnel.rate_four / std::max(1e-9, forwarded.rate_four));
      cpu_one_ratio.push_back(tunnel.cpu_one / std::max(1e-3, forwarded.cpu_one));
      cpu_four_ratio.push_back(tunnel.cpu_four / std::max(1e-3, forwarded.cpu_four));
      p99_ratio.push_back((tunnel.latency.p99_us - tcp.latency.p99_us) /
                          std::max(1.0, forwarded.latency.p99_us - tcp.latency.p99_us));
    }
    std::printf("\n");
    std::fflush(stdout);
    tcp_rounds.push_back(tcp);
    tunnel_rounds.push_back(tunnel);
    forward_rounds.push_back(forwarded);
  }
  for (auto& tcp : tcp_rounds) tcp.cpu_one = tcp.cpu_four = 0;
  std::printf("medians over the rounds (CPU: beyond plain TCP, both ends of the relay):\n");
  print_path("loopback TCP", tcp_rounds, gib, nullptr);
  print_path("QUIC tunnel", tunnel_rounds, gib, &tcp_rounds);
  if (forward.ready()) print_path("port forward", forward_rounds, gib, &tcp_rounds);
  std::vector<double> tunnel_added, forward_added;
  for (std::size_t i = 0; i < tcp_rounds.size(); ++i) {
    tunnel_added.push_back(tunnel_rounds[i].latency.p99_us - tcp_rounds[i].latency.p99_us);
    forward_added.push_back(forward_rounds[i].latency.p99_us - tcp_rounds[i].latency.p99_us);
  }
  std::printf("added at p99 (median of the rounds): tunnel %.0f us", median(tunnel_added));
  if (forward.ready()) std::printf(", port forward %.0f us", median(forward_added));
  std::printf("\n");
  if (forward.ready()) {
    std::printf("tunnel / port forward, per round:\n");
    print_spread("throughput, one connection", one_ratio);
    print_spread("throughput, four connections", four_ratio);
    print_spread("CPU per GiB, one connection", cpu_one_ratio);
    print_spread("CPU per GiB, four connections", cpu_four_ratio);
    print_spread("added p99 latency", p99_ratio);
  }
  std::vector<double> tunnel_four_over_one, forward_four_over_one;
  for (std::size_t i = 0; i < tunnel_rounds.size(); ++i) {
    tunnel_four_over_one.push_back(tunnel_rounds[i].rate_four /
                                   std::max(1e-9, tunnel_rounds[i].rate_one));
    if (forward.ready()) {
      forward_four_over_one.push_back(forward_rounds[i].rate_four /
                                      std::max(1e-9, forward_rounds[i].rate_one));
    }
  }
  std::printf("four connections together / one alone, per round:\n");
  print_spread("QUIC tunnel", tunnel_four_over_one);
  print_spread("port forward", forward_four_over_one);

  const Latency alone = round_trips(8484, round_trip_count);
  const Latency beside = round_trips_beside_slow_upload(gateway, round_trip_count);
  std::printf(
      "fairness: tunnel ping-pong beside a bulk upload the gateway reads slowly p50 %.0f us"
      "   p99 %.0f us, alone p50 %.0f us   p99 %.0f us; p99 ratio %.2f\n",
      beside.p50_us, beside.p99_us, alone.p50_us, alone.p99_us,
      beside.p99_us / std::max(1.0, alone.p99_us));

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
  tunnel::stop_quic_transport(transport);
  const bool moved = std::all_of(tunnel_rounds.begin(), tunnel_rounds.end(),
                                 [](const auto& r) { return r.rate_one > 0 && r.rate_four > 0; });
  return moved && tcp_rounds.front().rate_one > 0 ? 0 : 1;
}
