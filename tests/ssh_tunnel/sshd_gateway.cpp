#include "sshd_gateway.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "access_grants/ssh_field_checks.hpp"

extern char** environ;

namespace zarn::test {
namespace {

namespace fs = std::filesystem;

void run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot run " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

void keygen(const fs::path& key) {
  run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", key.string()});
}

std::string first_two_words(const std::string& line) {
  std::istringstream in(line);
  std::string type, key;
  in >> type >> key;
  return type + " " + key;
}

void bring_loopback_up() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  ::ioctl(fd, SIOCGIFFLAGS, &request);
  request.ifr_flags |= IFF_UP;
  if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) throw std::runtime_error("cannot bring lo up");
  ::close(fd);
}

}  // namespace

SshdGateway::SshdGateway(std::array<std::uint8_t, 4> address) : address_(address) {
  keygen(dir_ / "host_key");
  keygen(dir_ / "ca");
  keygen(dir_ / "user");
  dir_.write(
      "sshd_config",
      "HostKey " + (dir_ / "host_key").string() +
          "\n"
          "TrustedUserCAKeys " +
          (dir_ / "ca.pub").string() +
          "\n"
          "AuthorizedKeysFile none\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
          "PermitRootLogin prohibit-password\nAllowTcpForwarding local\nUsePAM no\n"
          "PidFile none\nLogLevel VERBOSE\n");
  // The gateway's own network: made on a thread of its own, which alone changes namespace.
  std::thread([this] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    bring_loopback_up();
    game_ = std::make_unique<FakeGameServer>(8484);
    gateway_netns_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  }).join();
  if (gateway_netns_ < 0 || !game_)
    throw std::runtime_error("no network namespace for the gateway");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  std::memcpy(&at.sin_addr.s_addr, address_.data(), address_.size());
  ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::listen(listener_, 16);
  socklen_t size = sizeof at;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
  port_ = ntohs(at.sin_port);
  thread_ = std::thread([this] { accept_loop(); });
}

SshdGateway::~SshdGateway() {
  kill();
  std::lock_guard lock(mutex_);
  for (int pid : sshd_pids_) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (gateway_netns_ >= 0) ::close(gateway_netns_);
}

void SshdGateway::kill() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void SshdGateway::accept_loop() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    spawn_sshd(connection);
    ::close(connection);
  }
}

void SshdGateway::spawn_sshd(int connection) {
  std::string program = "/usr/sbin/sshd";
  std::string config = (dir_ / "sshd_config").string();
  std::string log = (dir_ / "sshd.log").string();
  std::vector<std::string> args = {program, "-i", "-e", "-f", config};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setns(gateway_netns_, CLONE_NEWNET) != 0) ::_exit(126);
    int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(connection, 0);
    ::dup2(connection, 1);
    if (log_fd >= 0) ::dup2(log_fd, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  std::lock_guard lock(mutex_);
  if (pid > 0) sshd_pids_.push_back(pid);
}

ssh_tunnel::SshTunnelGrant SshdGateway::grant(const std::string& validity) const {
  auto user = dir_ / "user";
  fs::remove(dir_ / "user-cert.pub");
  run({"/usr/bin/ssh-keygen", "-q", "-s", (dir_ / "ca").string(), "-I", "zarn-test", "-n", "root",
       "-V", validity, (dir_ / "user.pub").string()});
  ssh_tunnel::SshTunnelGrant grant;
  grant.host = SecretText(std::to_string(address_[0]) + "." + std::to_string(address_[1]) + "." +
                          std::to_string(address_[2]) + "." + std::to_string(address_[3]));
  grant.port = port_;
  grant.username = SecretText("root");
  grant.host_key = SecretText(first_two_words(read_file(dir_ / "host_key.pub")));
  grant.private_key = SecretText(read_file(user));
  grant.certificate = SecretText(read_file(dir_ / "user-cert.pub"));
  grant.expires_at = *ssh_tunnel::ssh_unix_now() + 3600;
  return grant;
}

std::string SshdGateway::foreign_host_key() const {
  keygen(dir_ / "foreign");
  return first_two_words(read_file(dir_ / "foreign.pub"));
}

std::string SshdGateway::log() const {
  std::error_code ec;
  return fs::exists(dir_ / "sshd.log", ec) ? read_file(dir_ / "sshd.log") : "";
}

std::vector<int> processes_named(const std::string& program) {
  std::vector<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    auto link = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && link.string() == program) pids.push_back(std::stoi(name));
  }
  return pids;
}

}  // namespace zarn::test
