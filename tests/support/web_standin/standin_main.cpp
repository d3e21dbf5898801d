// Runs the web service stand-in as a program for the front end's tests and the demo:
//   zarn-web-standin [--ipv6] [--ca-out FILE]
// prints "site-root https://127.0.0.1:PORT/" once listening and serves until it receives
// SIGTERM or SIGINT. Replies are switched over the /__standin/ routes.
#include <csignal>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "support/web_standin/web_standin.hpp"

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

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
  // The stop signals are taken synchronously below, so no thread is interrupted by them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    zarn::test::WebStandin standin(listen);
    standin.enable_control_routes();
    if (!ca_out.empty()) write_file(ca_out, standin.certificates().ca_pem);
    std::cout << "site-root " << standin.site_root() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
  } catch (const std::exception& e) {
    std::cerr << "zarn-web-standin: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
