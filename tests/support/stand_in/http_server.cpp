#include "stand_in/http_server.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "stand_in/test_ca.hpp"

namespace zarn::test {
namespace {

using asio::ip::tcp;

constexpr std::size_t MAX_HEAD = 64 * 1024;
constexpr std::size_t WRITE_BLOCK = 64 * 1024;
constexpr std::size_t SHORT_ANSWER = 4 * 1024;

// One accepted connection, plain or TLS, used by its own thread only.
class Link {
 public:
  virtual ~Link() = default;
  virtual std::size_t read_some(char* data, std::size_t size, asio::error_code& ec) = 0;
  virtual void write(std::string_view data, asio::error_code& ec) = 0;
  virtual int fd() = 0;
};

class PlainLink : public Link {
 public:
  explicit PlainLink(tcp::socket socket) : socket_(std::move(socket)) {}
  std::size_t read_some(char* data, std::size_t size, asio::error_code& ec) override {
    return socket_.read_some(asio::buffer(data, size), ec);
  }
  void write(std::string_view data, asio::error_code& ec) override {
    asio::write(socket_, asio::buffer(data.data(), data.size()), ec);
  }
  int fd() override { return socket_.native_handle(); }

 private:
  tcp::socket socket_;
};

class TlsLink : public Link {
 public:
  TlsLink(tcp::socket socket, asio::ssl::context& ctx) : stream_(std::move(socket), ctx) {}
  bool handshake() {
    asio::error_code ec;
    stream_.handshake(asio::ssl::stream_base::server, ec);
    return !ec;
  }
  std::size_t read_some(char* data, std::size_t size, asio::error_code& ec) override {
    return stream_.read_some(asio::buffer(data, size), ec);
  }
  void write(std::string_view data, asio::error_code& ec) override {
    asio::write(stream_, asio::buffer(data.data(), data.size()), ec);
  }
  int fd() override { return stream_.next_layer().native_handle(); }

 private:
  asio::ssl::stream<tcp::socket> stream_;
};

struct Route {
  std::string method;
  std::string prefix;
  Handler handler;
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool header_has_token(const ServerRequest& r, std::string_view name, std::string_view token) {
  auto v = r.header(name);
  if (!v) return false;
  std::string text(*v);
  std::transform(text.begin(), text.end(), text.begin(), lower);
  return text.find(token) != std::string::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

ServerResponse ServerResponse::text(int status, std::string body) {
  ServerResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "text/plain"});
  r.body = std::move(body);
  return r;
}

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  Options options;
  asio::io_context io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::ssl::context> tls;
  std::uint16_t port = 0;
  std::thread accept_thread;

  mutable std::mutex mutex;
  std::condition_variable released;
  bool stopping = false;
  std::uint64_t release_generation = 0;
  std::vector<Route> routes;
  std::vector<ServerRequest> log;
  std::map<std::string, std::size_t, std::less<>> counts;
  std::set<int> open_fds;
  std::uint64_t next_connection = 0;
  std::map<std::uint64_t, std::thread> connections;
  std::vector<std::thread> finished;  // threads of ended connections, joined by the acceptor

  void accept_loop() {
    for (;;) {
      asio::error_code ec;
      tcp::socket socket(io);
      acceptor->accept(socket, ec);
      std::vector<std::thread> ended;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        ended.swap(finished);
        if (!ec) {
          socket.set_option(tcp::no_delay(true), ec);
          int fd = socket.native_handle();
          open_fds.insert(fd);
          auto id = next_connection++;
          connections.emplace(
              id, std::thread([self = shared_from_this(), s = std::move(socket), fd, id]() mutable {
                self->serve(std::move(s), fd, id);
              }));
        }
      }
      for (auto& t : ended) t.join();
    }
  }

  void serve(tcp::socket socket, int fd, std::uint64_t id) {
    std::unique_ptr<Link> link;
    if (tls) {
      auto t = std::make_unique<TlsLink>(std::move(socket), *tls);
      if (t->handshake()) link = std::move(t);
    } else {
      link = std::make_unique<PlainLink>(std::move(socket));
    }
    if (link) {
      try {
        std::string buffer;
        while (serve_one(*link, buffer)) {
        }
      } catch (const std::exception&) {
        // A broken connection ends its thread; the test sees what the client saw.
      }
    }
    // Forgotten before the socket closes, so stop() never shuts down a reused descriptor.
    std::lock_guard lock(mutex);
    open_fds.erase(fd);
    if (auto it = connections.find(id); it != connections.end()) {
      finished.push_back(std::move(it->second));
      connections.erase(it);
    }
  }

  bool fill(Link& link, std::string& buffer) {
    char data[16 * 1024];
    asio::error_code ec;
    std::size_t n = link.read_some(data, sizeof data, ec);
    if (ec || n == 0) return false;
    buffer.append(data, n);
    return true;
  }

  bool read_exact(Link& link, std::string& buffer, std::size_t size, std::string& out) {
    while (buffer.size() < size)
      if (!fill(link, buffer)) return false;
    out.append(buffer, 0, size);
    buffer.erase(0, size);
    return true;
  }

  bool read_line(Link& link, std::string& buffer, std::string& line) {
    std::size_t end;
    while ((end = buffer.find("\r\n")) == std::string::npos) {
      if (buffer.size() > MAX_HEAD || !fill(link, buffer)) return false;
    }
    line = buffer.substr(0, end);
    buffer.erase(0, end + 2);
    return true;
  }

  bool read_chunked(Link& link, std::string& buffer, std::string& body) {
    for (;;) {
      std::string line;
      if (!read_line(link, buffer, line)) return false;
      std::size_t size = std::stoul(line, nullptr, 16);
      if (size == 0) {
        while (read_line(link, buffer, line) && !line.empty()) {
        }
        return true;
      }
      if (!read_exact(link, buffer, size, body)) return false;
      std::string crlf;
      if (!read_exact(link, buffer, 2, crlf)) return false;
    }
  }

  // Reads one request and answers it; false when the connection is over.
  bool serve_one(Link& link, std::string& buffer) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > MAX_HEAD || !fill(link, buffer)) return false;
    }
    std::string head = buffer.substr(0, end + 2);
    buffer.erase(0, end + 4);

    ServerRequest request;
    std::string_view rest = head;
    auto line_end = rest.find("\r\n");
    std::string_view request_line = rest.substr(0, line_end);
    rest.remove_prefix(line_end + 2);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 <= sp1) return false;
    request.method = std::string(request_line.substr(0, sp1));
    request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    bool http10 = request_line.substr(sp2 + 1) == "HTTP/1.0";
    auto q = request.target.find('?');
    request.path = http::decode_percent(request.target.substr(0, q));
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    while (!rest.empty()) {
      auto e = rest.find("\r\n");
      std::string_view line = rest.substr(0, e);
      rest.remove_prefix(e == std::string_view::npos ? rest.size() : e + 2);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      request.headers.push_back(
          {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    if (header_has_token(request, "Transfer-Encoding", "chunked")) {
      if (!read_chunked(link, buffer, request.body)) return false;
    } else if (auto length = request.header("Content-Length")) {
      if (!read_exact(link, buffer, std::stoull(std::string(*length)), request.body)) return false;
    }
    bool client_closes = http10 || header_has_token(request, "Connection", "close");

    Handler handler;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex);
      // A release from the moment the request is counted lets its stall go, so a test
      // that saw the request never releases too early.
      generation = release_generation;
      log.push_back(request);
      ++counts[request.path];
      std::size_t best = 0;
      for (const auto& r : routes) {
        bool method_ok = r.method == "*" || r.method == request.method ||
                         (r.method == "GET" && request.method == "HEAD");
        if (method_ok && request.path.starts_with(r.prefix) &&
            (r.prefix.size() >= best || !handler)) {
          best = r.prefix.size();
          handler = r.handler;
        }
      }
    }
    ServerResponse response;
    try {
      response = handler ? handler(request) : ServerResponse::text(404, "not found");
    } catch (const std::exception& e) {
      response = ServerResponse::text(500, e.what());
    }
    bool keep =
        answer(link, request, response, generation) && !client_closes && !response.delivery.close;
    return keep;
  }

  void wait_for_release(std::uint64_t generation) {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return stopping || release_generation != generation; });
  }

  // Sends the answer with its faults; false when the connection must end.
  bool answer(Link& link, const ServerRequest& request, const ServerResponse& r,
              std::uint64_t generation) {
    const Delivery& d = r.delivery;
    if (d.stall_before_head) {
      wait_for_release(generation);
      return false;
    }
    if (d.hold_head) {
      wait_for_release(generation);
      std::lock_guard lock(mutex);
      if (stopping) return false;
    }
    std::string reason = r.reason;
    if (reason.empty()) reason = std::string(http::standard_reason(r.status).value_or("Unknown"));
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason);
    if (d.endless_head) return endless_head(link, std::move(head));
    for (const auto& h : r.headers) head += h.name + ": " + h.value + "\r\n";
    if (d.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else {
      head += fmt::format("Content-Length: {}\r\n", r.content_length.value_or(r.content().size()));
    }
    bool closing = d.close || d.drop_after.has_value();
    if (closing) head += "Connection: close\r\n";
    head += "\r\n";
    std::string_view body = r.content();
    asio::error_code ec;
    // A short plain answer goes out in one write, head and body together, as a web server
    // sends a small page or error.
    bool plain = !d.chunked && !d.trickle && !d.stall_every && !d.drop_after && !d.stall_after;
    if (plain && request.method != "HEAD" && body.size() <= SHORT_ANSWER) {
      head += body;
      link.write(head, ec);
      return !ec && !closing;
    }
    link.write(head, ec);
    if (ec) return false;
    if (request.method == "HEAD") return !closing;

    if (d.endless) return endless(link, body);
    if (d.trickle) return trickle(link, body, *d.trickle, d.pace) && !closing;
    if (d.stall_every)
      return send_in_released_pieces(link, body, *d.stall_every, generation) && !closing;
    std::size_t limit =
        std::min(body.size(), d.drop_after.value_or(d.stall_after.value_or(body.size())));
    if (!send_body(link, body.substr(0, limit), d.chunked)) return false;
    if (d.drop_after) return false;
    if (d.stall_after) {
      wait_for_release(generation);
      {
        std::lock_guard lock(mutex);
        if (stopping) return false;
      }
      if (!send_body(link, body.substr(limit), d.chunked)) return false;
    }
    if (d.chunked) {
      if (d.hold_end) {
        wait_for_release(generation);
        std::lock_guard lock(mutex);
        if (stopping) return false;
      }
      link.write("0\r\n\r\n", ec);
      if (ec) return false;
    }
    return !closing;
  }

  // Plain bodies only: each piece after the first waits for its own release.
  bool send_in_released_pieces(Link& link, std::string_view body, std::size_t piece,
                               std::uint64_t generation) {
    for (std::size_t at = 0; at < body.size(); at += piece) {
      if (at > 0) {
        wait_for_release(generation);
        std::lock_guard lock(mutex);
        if (stopping) return false;
        generation = release_generation;
      }
      if (!send_body(link, body.substr(at, piece), false)) return false;
    }
    return true;
  }

  // Plain bodies only: `piece` bytes after each pace, until the body is sent or the client
  // has gone.
  bool trickle(Link& link, std::string_view body, std::size_t piece,
               const std::function<void()>& pace) {
    for (std::size_t at = 0; at < body.size(); at += piece) {
      if (pace) {
        pace();
      } else {
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      {
        std::lock_guard lock(mutex);
        if (stopping) return false;
      }
      if (!send_body(link, body.substr(at, piece), false)) return false;
    }
    return true;
  }

  // Chunked: the body over and over, in blocks of at least WRITE_BLOCK bytes, until the client
  // has gone or the server stops; the answer never ends.
  bool endless(Link& link, std::string_view body) {
    std::string block(body.empty() ? std::string_view(" ") : body);
    while (block.size() < WRITE_BLOCK) block += block;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return false;
      }
      if (!send_body(link, block, true)) return false;
    }
  }

  // The status line, then blocks of header lines until the client has gone or the server
  // stops; the head never ends.
  bool endless_head(Link& link, std::string status_line) {
    std::string block;
    while (block.size() < WRITE_BLOCK) block += "X-Padding: " + std::string(100, 'h') + "\r\n";
    asio::error_code ec;
    link.write(status_line, ec);
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return false;
      }
      if (ec) return false;
      link.write(block, ec);
    }
  }

  bool send_body(Link& link, std::string_view body, bool chunked) {
    asio::error_code ec;
    while (!body.empty()) {
      auto piece = body.substr(0, WRITE_BLOCK);
      if (chunked) {
        link.write(fmt::format("{:x}\r\n", piece.size()), ec);
        if (!ec) link.write(piece, ec);
        if (!ec) link.write("\r\n", ec);
      } else {
        link.write(piece, ec);
      }
      if (ec) return false;
      body.remove_prefix(piece.size());
    }
    return true;
  }

  void stop() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      released.notify_all();
      ::shutdown(acceptor->native_handle(), SHUT_RDWR);
      for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    if (accept_thread.joinable()) accept_thread.join();
    {
      std::lock_guard lock(mutex);
      threads.swap(finished);
      for (auto& [id, t] : connections) threads.push_back(std::move(t));
      connections.clear();
    }
    for (auto& t : threads) t.join();
    asio::error_code ec;
    acceptor->close(ec);
  }
};

HttpServer::HttpServer() : HttpServer(Options{}) {}

HttpServer::HttpServer(Options options) : state_(std::make_shared<State>()) {
  state_->options = options;
  if (options.transport == Transport::Tls) {
    const auto& certs = test_certificates();
    state_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    state_->tls->use_certificate_chain(asio::buffer(certs.server_chain_pem));
    state_->tls->use_private_key(asio::buffer(certs.server_key_pem), asio::ssl::context::pem);
  }
  auto address = options.bind == Bind::Ipv6Loopback
                     ? asio::ip::address(asio::ip::address_v6::loopback())
                     : asio::ip::address(asio::ip::address_v4::loopback());
  tcp::endpoint endpoint(address, options.port);
  state_->acceptor = std::make_unique<tcp::acceptor>(state_->io);
  state_->acceptor->open(endpoint.protocol());
  state_->acceptor->set_option(tcp::acceptor::reuse_address(true));
  if (options.bind == Bind::Ipv6Loopback) state_->acceptor->set_option(asio::ip::v6_only(true));
  state_->acceptor->bind(endpoint);
  state_->acceptor->listen();
  state_->port = state_->acceptor->local_endpoint().port();
  state_->accept_thread = std::thread([s = state_.get()] { s->accept_loop(); });
}

HttpServer::~HttpServer() { state_->stop(); }

std::string HttpServer::url() const {
  const char* scheme = state_->tls ? "https" : "http";
  if (state_->options.bind == Bind::Ipv6Loopback)
    return fmt::format("{}://[::1]:{}", scheme, state_->port);
  return fmt::format("{}://127.0.0.1:{}", scheme, state_->port);
}

std::uint16_t HttpServer::port() const { return state_->port; }

const std::filesystem::path& HttpServer::ca_file() { return test_certificates().ca_file; }

void HttpServer::route(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes.push_back({std::move(method), std::move(prefix), std::move(handler)});
}

std::size_t HttpServer::requests_for(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->counts.find(path);
  return it == state_->counts.end() ? 0 : it->second;
}

std::size_t HttpServer::total_requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log.size();
}

std::size_t HttpServer::connections_accepted() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(state_->next_connection);
}

std::vector<ServerRequest> HttpServer::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

void HttpServer::release_stalls() {
  std::lock_guard lock(state_->mutex);
  ++state_->release_generation;
  state_->released.notify_all();
}

}  // namespace zarn::test
