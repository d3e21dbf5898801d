// Runs the web service stand-in as a program for the front end's tests and the demo:
//   zarn-web-standin [--ipv6] [--ca-out FILE]
// prints "site-root https://127.0.0.1:PORT/" once listening and serves until standard input
// closes or the process is told to stop. Replies are switched over the /__standin/ routes.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <iostream>
#include <string>

#include "support/web_standin/web_standin.hpp"

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  zarn::test::Listen listen = zarn::test::Listen::Ipv4Loopback;
  std::string ca_out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ipv6") == 0) {
      listen = zarn::test::Listen::Ipv6Only;
    } else if (std::strcmp(argv[i], "--ca-out") == 0 && i + 1 < argc) {
      ca_out = argv[++i];
    } else {
      std::cerr << "usage: zarn-web-standin [--ipv6] [--ca-out FILE]\n";
      return 2;
    }
  }
  try {
    zarn::test::WebStandin standin(listen);
    standin.enable_control_routes();
    if (!ca_out.empty()) write_file(ca_out, standin.certificates().ca_pem);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::cout << "site-root " << standin.site_root() << std::endl;
    char buffer[256];
    while (!g_stop) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
      if (n == 0) break;
      if (n < 0 && errno != EINTR) break;
    }
  } catch (const std::exception& e) {
    std::cerr << "zarn-web-standin: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
