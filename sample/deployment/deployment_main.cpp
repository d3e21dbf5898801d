// The sample deployment: both download mirrors and the web service on loopback, serving the
// sample game and the sample account, with certificates of its own authority.
//   zarn-sample-deployment [--state DIR] [--any-ports | --ports P,F,W] [--end-with PID]
// It listens on the ports this build's settings name, on free ones with --any-ports, or on the
// primary mirror's, the fallback mirror's and the web service's ports given by --ports. It prints
// one line per address and folder ("primary-mirror URL", "fallback-mirror URL", "web-root URL", "ca
// FILE", "state DIR", "game DIR"), then "ready", and serves until SIGINT or SIGTERM, or until the
// process PID has ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sample/deployment/sample_game.hpp"
#include "sample/deployment/services.hpp"
#include "stand_in/test_ca.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zarn;

struct Options {
  fs::path state = ZARN_SAMPLE_STATE_DIR;
  bool any_ports = false;
  std::optional<std::vector<int>> ports;
  std::optional<pid_t> end_with;
};

struct Port {
  const char* role;
  int number;
};

int usage(const std::string& why) {
  std::cerr << "zarn-sample-deployment: " << why << "\n"
            << "usage: zarn-sample-deployment [--state DIR] [--any-ports | --ports P,F,W]"
               " [--end-with PID]\n";
  return 2;
}

// "P,F,W": three port numbers.
std::optional<std::vector<int>> parse_ports(const std::string& text) {
  std::vector<int> ports;
  std::size_t at = 0;
  while (ports.size() < 3) {
    char* end = nullptr;
    long port = std::strtol(text.c_str() + at, &end, 10);
    if (end == text.c_str() + at) return std::nullopt;
    ports.push_back(static_cast<int>(port));
    at = static_cast<std::size_t>(end - text.c_str());
    if (ports.size() < 3 && text[at++] != ',') return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return ports;
}

std::optional<Options> parse_options(int argc, char** argv, std::string& why) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--state" && has_value) {
      options.state = argv[++i];
    } else if (a == "--any-ports") {
      options.any_ports = true;
    } else if (a == "--ports" && has_value) {
      options.ports = parse_ports(argv[++i]);
      if (!options.ports) {
        why = "--ports needs three port numbers joined by commas";
        return std::nullopt;
      }
    } else if (a == "--end-with" && has_value) {
      char* end = nullptr;
      long pid = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || pid <= 0) {
        why = "--end-with needs a process id";
        return std::nullopt;
      }
      options.end_with = static_cast<pid_t>(pid);
    } else {
      why = "unknown or incomplete argument " + std::string(a);
      return std::nullopt;
    }
  }
  if (options.state.empty()) {
    why = "this build names no state folder: give --state DIR";
    return std::nullopt;
  }
  return options;
}

// Whether a listener could take the port now; errno tells why not.
bool port_free(int port) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  int on = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  int error = errno;
  ::close(sock);
  errno = error;
  return free;
}

// Every named port is checked before anything listens, so a taken one starts nothing.
bool ports_usable(const std::vector<Port>& ports) {
  for (const auto& port : ports) {
    if (port.number <= 0 || port.number > 65535) {
      std::cerr << "zarn-sample-deployment: this build names no loopback port for the " << port.role
                << "; build with the sample preset, or give --any-ports\n";
      return false;
    }
    if (!port_free(port.number)) {
      std::cerr << "zarn-sample-deployment: port " << port.number << " of 127.0.0.1 for the "
                << port.role << " cannot be used (" << std::strerror(errno)
                << "); nothing was started. Stop what listens there, or build the sample preset "
                   "with other ports.\n";
      return false;
    }
  }
  return true;
}

// Sends the stop signal to this process once `pid` has ended.
void end_with(pid_t pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd watch{fd, POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(fd);
  }
  ::kill(::getpid(), SIGTERM);
}

void serve(const Options& options, const std::vector<Port>& ports, const sigset_t& stop) {
  auto game = options.state / "game";
  sample::ensure_sample_game(game, ZARN_SAMPLE_CLIENT);
  test::keep_certificates_in(options.state);
  auto primary = sample::start_sample_mirror(ports[0].number, game);
  auto fallback = sample::start_sample_mirror(ports[1].number, game);
  auto web = sample::start_sample_web_service(ports[2].number, options.state / "web");

  std::cout << "state " << options.state.string() << "\n"
            << "game " << game.string() << "\n"
            << "primary-mirror " << primary->address() << "\n"
            << "fallback-mirror " << fallback->address() << "\n"
            << "web-root " << web->address() << "\n"
            << "ca " << test::test_certificates().ca_file.string() << "\n"
            << "account " << sample::sample_account_login() << "\n"
            << "ready" << std::endl;
  if (options.end_with) std::thread(end_with, *options.end_with).detach();
  int received = 0;
  sigwait(&stop, &received);
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  auto options = parse_options(argc, argv, why);
  if (!options) return usage(why);
  std::vector<Port> ports = {{"primary mirror", ZARN_SAMPLE_PRIMARY_MIRROR_PORT},
                             {"fallback mirror", ZARN_SAMPLE_FALLBACK_MIRROR_PORT},
                             {"web service", ZARN_SAMPLE_WEB_PORT}};
  for (std::size_t i = 0; options->ports && i < ports.size(); ++i)
    ports[i].number = (*options->ports)[i];
  if (options->any_ports) {
    for (auto& port : ports) port.number = 0;
  } else if (!ports_usable(ports)) {
    return 1;
  }
  // The stop signals are taken by sigwait, not by the servers' threads.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    serve(*options, ports, stop);
  } catch (const std::exception& e) {
    std::cerr << "zarn-sample-deployment: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
