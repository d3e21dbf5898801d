#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stand_in/test_ca.hpp"

namespace zarn::test {

// One request as the stand-in received it.
struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;                                          // raw bytes

  // The first value sent under `name` (any case); an empty value counts as sent.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

enum class Fault {
  None,
  BreakOff,  // sends the head and part of the body, then closes the connection
  Stall,     // sends the head, then nothing until released or stopped
  Drop,      // closes the connection without any answer
  Silent,    // sends nothing at all until released or stopped, then closes the connection
};

struct StandinReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Fault fault = Fault::None;
  // Runs on the stand-in's thread once the request is recorded, before anything is answered.
  std::function<void()> before_reply;
  std::string location;  // sent as the Location header when not empty

  static StandinReply json(int status, std::string body) { return {status, std::move(body)}; }
  static StandinReply text(int status, std::string body) {
    return {status, std::move(body), "text/plain"};
  }
  static StandinReply redirect(int status, std::string location) {
    StandinReply reply{status, "{}"};
    reply.location = std::move(location);
    return reply;
  }
  static StandinReply fault_of(Fault fault, int status = 200, std::string body = "{\"ok\":true}") {
    return {status, std::move(body), "application/json", fault};
  }
};

enum class Listen {
  Ipv4Loopback,  // 127.0.0.1
  Ipv6Only,      // ::1 and nothing on IPv4
};

// Computes a reply from the request, for routes whose answer depends on what was sent.
using Responder = std::function<StandinReply(const RecordedRequest&)>;

// A stand-in for the game's web service over HTTPS on a loopback port, an ephemeral one unless
// `port` names one. Every route the launcher calls answers a plausible default reply until a
// test sets its own.
class WebStandin {
 public:
  explicit WebStandin(Listen listen = Listen::Ipv4Loopback, int port = 0);
  ~WebStandin();
  WebStandin(const WebStandin&) = delete;
  WebStandin& operator=(const WebStandin&) = delete;

  int port() const;
  std::string site_root() const;  // "https://127.0.0.1:PORT/"
  std::string api_base() const;   // site root followed by "api"
  // The certificates the stand-in serves; `ca_file` is the CA to trust.
  const TestCertificates& certificates() const;

  // Answers later requests for `method` and `path` (query left out; HEAD falls back to GET)
  // with `reply`. A path ending in "*" matches every path that starts with the rest.
  void set(std::string_view method, std::string_view path, StandinReply reply);
  // Answers later requests for `method` and `path`, matched as by set(), with what `responder`
  // makes of each; it runs on the stand-in's threads, possibly several at once.
  void respond(std::string_view method, std::string_view path, Responder responder);
  void reset();  // back to the default replies, requests forgotten, stalls released

  // The sign-in and the account route answer `reply` from now on (see account_replies.hpp).
  void set_sign_in(StandinReply reply) { set("POST", "/api/auth/login", std::move(reply)); }
  void set_account(StandinReply reply) { set("GET", "/api/auth/user", std::move(reply)); }

  std::vector<RecordedRequest> requests() const;
  // The only request so far; throws when there were none or several.
  RecordedRequest only_request() const;

  void release_stalls();

  // Test-only control routes under /__standin/ for processes that run the stand-in as a
  // program: POST reply, POST reset, GET requests.
  void enable_control_routes();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zarn::test
