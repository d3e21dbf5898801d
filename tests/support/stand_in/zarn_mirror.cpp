// The stand-in mirror as a program of its own, for shell tests, benchmarks and demos:
//   zarn-mirror --folder DIR [--tls] [--port N] [--version TEXT] [--ca-out FILE]
//               [--manifest-out FILE] [--fault KEY=KIND[:N]]...
// It publishes every file below DIR with a manifest, prints "base <url>" (and "ca <file>"
// with --tls), then "ready", and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "stand_in/mirror.hpp"

namespace {

using namespace zarn;
using test::Fault;

int usage(const std::string& why) {
  std::cerr
      << "zarn-mirror: " << why << "\n"
      << "usage: zarn-mirror --folder DIR [--tls] [--port N] [--version TEXT] [--ca-out FILE]\n"
         "                   [--manifest-out FILE] [--fault KEY=KIND[:N]]...\n"
         "  KIND: status:CODE ignore-range drop-after:N stall-after:N stall-before-head\n"
         "        over-send:N wrong-body hold-head hold-end trickle:BYTES-PER-SECOND\n"
         "        range-from-start range-of-total:N\n";
  return 2;
}

std::optional<Fault> parse_fault(const std::string& spec) {
  auto colon = spec.find(':');
  std::string kind = spec.substr(0, colon);
  std::uint64_t n = colon == std::string::npos ? 0 : std::stoull(spec.substr(colon + 1));
  static const std::map<std::string, Fault::Kind> KINDS = {
      {"status", Fault::Kind::Status},
      {"ignore-range", Fault::Kind::IgnoreRange},
      {"drop-after", Fault::Kind::DropAfter},
      {"stall-after", Fault::Kind::StallAfter},
      {"stall-before-head", Fault::Kind::StallBeforeHead},
      {"over-send", Fault::Kind::OverSend},
      {"wrong-body", Fault::Kind::WrongBody},
      {"hold-head", Fault::Kind::HoldHead},
      {"hold-end", Fault::Kind::HoldEnd},
      {"trickle", Fault::Kind::Trickle},
      {"range-from-start", Fault::Kind::RangeFromStart},
      {"range-of-total", Fault::Kind::RangeOfTotal},
  };
  auto it = KINDS.find(kind);
  if (it == KINDS.end()) return std::nullopt;
  return Fault{it->second, n};
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder, ca_out, manifest_out;
  bool tls = false;
  std::uint16_t port = 0;
  std::string version = "stand-in";
  std::vector<std::pair<std::string, Fault>> faults;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (a == "--folder")
        folder = value();
      else if (a == "--tls")
        tls = true;
      else if (a == "--port")
        port = static_cast<std::uint16_t>(std::stoul(value()));
      else if (a == "--version")
        version = value();
      else if (a == "--ca-out")
        ca_out = value();
      else if (a == "--manifest-out")
        manifest_out = value();
      else if (a == "--fault") {
        std::string spec = value();
        auto eq = spec.find('=');
        auto f = eq == std::string::npos ? std::nullopt : parse_fault(spec.substr(eq + 1));
        if (!f) return usage("bad fault " + spec);
        faults.emplace_back(spec.substr(0, eq), *f);
      } else
        return usage("unknown argument " + a);
    }
  } catch (const std::exception& e) {
    return usage(e.what());
  }
  if (folder.empty() || !std::filesystem::is_directory(folder))
    return usage("--folder must name a folder");

  // Signals are taken by sigwait below, not by the server's threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  test::HttpServer::Options options;
  options.port = port;
  test::StandInMirror mirror(
      tls ? test::HttpServer::Transport::Tls : test::HttpServer::Transport::Plain, options);

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  Json entries = Json::array();
  for (const auto& f : files) {
    std::string rel = std::filesystem::relative(f, folder).generic_string();
    std::string content = slurp(f);
    auto size = content.size();
    std::string sha1 = mirror.put_object(rel, std::move(content));
    entries.push_back({{"path", rel}, {"size", size}, {"sha1", sha1}, {"required", true}});
  }
  Json manifest = {{"version", version}, {"files", std::move(entries)}};
  mirror.set_manifest(manifest.dump());
  if (!manifest_out.empty()) std::ofstream(manifest_out, std::ios::binary) << manifest.dump();
  for (auto& [key, f] : faults) mirror.fault(key, f);

  std::cout << "base " << mirror.base() << "\n";
  if (tls) {
    if (!ca_out.empty())
      std::filesystem::copy_file(test::HttpServer::ca_file(), ca_out,
                                 std::filesystem::copy_options::overwrite_existing);
    std::cout << "ca " << (ca_out.empty() ? test::HttpServer::ca_file() : ca_out).string() << "\n";
  }
  std::cout << "ready" << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
