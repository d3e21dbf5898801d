#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.hpp"

namespace zarn::test {

struct ServerRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded, without the query
  std::string query;
  http::Headers headers;
  std::string body;

  std::optional<std::string_view> header(std::string_view name) const {
    return http::find_header(headers, name);
  }
};

// How one answer travels: the faults a test injects into it.
struct Delivery {
  std::optional<std::size_t> drop_after;   // close the connection after this many body bytes
  std::optional<std::size_t> stall_after;  // send this many body bytes, then wait for release
  std::optional<std::size_t> stall_every;  // send this many at a time, a release before each next
  bool stall_before_head = false;          // send nothing until released, then close
  bool hold_head = false;                  // send nothing until released, then answer
  bool hold_end = false;               // chunked: the whole body, then its end only once released
  std::optional<std::size_t> trickle;  // plain bodies: this many bytes after each pace
  std::function<void()> pace;          // the wait before each trickled piece; none: 1 s
  bool chunked = false;
  bool endless = false;  // chunked: the body over and over, until the client or the server ends
  bool endless_head = false;  // the status line, then header lines without end
  bool close = false;         // close the connection after this answer
};

struct ServerResponse {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  http::Headers headers;
  std::string body;
  // When set, the body is these bytes of a text its owner keeps, instead of `body`: a large
  // object is then sent without a copy of it per request.
  std::shared_ptr<const std::string> shared_body;
  std::size_t shared_from = 0;
  std::size_t shared_length = 0;
  std::optional<std::uint64_t> content_length;  // announced length; none: the body's
  Delivery delivery;

  std::string_view content() const {
    return shared_body ? std::string_view(*shared_body).substr(shared_from, shared_length)
                       : std::string_view(body);
  }

  static ServerResponse text(int status, std::string body);
};

using Handler = std::function<ServerResponse(const ServerRequest&)>;

// A small HTTP/1.1 server on loopback, plain or TLS, for tests, benchmarks and demos. Each
// connection is served by a thread of its own; handlers may run concurrently.
class HttpServer {
 public:
  enum class Transport { Plain, Tls };
  enum class Bind { Ipv4Loopback, Ipv6Loopback };
  struct Options {
    Transport transport = Transport::Plain;
    Bind bind = Bind::Ipv4Loopback;
    std::uint16_t port = 0;  // 0: any free port
  };

  HttpServer();
  explicit HttpServer(Options options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:PORT", "https://127.0.0.1:PORT" or "http://[::1]:PORT".
  std::string url() const;
  std::uint16_t port() const;
  // The test CA that signed the server's certificate.
  static const std::filesystem::path& ca_file();

  // Requests whose path starts with `prefix` and whose method matches ("*": any) go to
  // `handler`; the longest prefix wins. Anything else gets 404.
  void route(std::string method, std::string prefix, Handler handler);

  std::size_t requests_for(std::string_view path) const;
  std::size_t total_requests() const;
  std::size_t connections_accepted() const;
  std::vector<ServerRequest> received() const;

  // Lets every stalled answer go on.
  void release_stalls();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zarn::test
