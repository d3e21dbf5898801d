#include "platform/loopback_ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace zarn::platform {
namespace {

bool can_bind(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The same reuse rule as a listener of our own: a closed connection waiting out its time
  // does not count as busy, a listener or a live connection does.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Socket inodes the process holds open, read from its descriptor links ("socket:[N]").
std::set<std::string> socket_inodes_of(std::uint32_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    auto target = std::filesystem::read_symlink(it->path(), ec).string();
    if (ec) {
      ec.clear();
      continue;
    }
    if (target.starts_with("socket:[") && target.ends_with("]"))
      inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// Ports of listening sockets on 127.0.0.1 whose inode is in `inodes`.
std::set<std::uint16_t> listening_ports(const std::set<std::string>& inodes) {
  std::set<std::uint16_t> ports;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    // 0A is LISTEN; 0100007F is 127.0.0.1 in the table's byte order.
    if (state != "0A" || !inodes.contains(inode) || !local.starts_with("0100007F:")) continue;
    ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16)));
  }
  return ports;
}

}  // namespace

std::optional<std::uint16_t> first_busy_loopback_port(std::span<const std::uint16_t> ports) {
  for (auto port : ports) {
    if (!can_bind(port)) return port;
  }
  return std::nullopt;
}

bool process_listens_on_loopback(std::uint32_t pid, std::span<const std::uint16_t> ports) {
  auto inodes = socket_inodes_of(pid);
  if (inodes.empty()) return false;
  auto held = listening_ports(inodes);
  return std::all_of(ports.begin(), ports.end(), [&](auto port) { return held.contains(port); });
}

}  // namespace zarn::platform
