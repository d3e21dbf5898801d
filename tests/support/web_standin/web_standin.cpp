#include "support/web_standin/web_standin.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "support/web_standin/default_replies.hpp"
#include "support/web_standin/tapped_server.hpp"

namespace zarn::test {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits what the connection sent into request line, header lines and body, byte for byte.
RecordedRequest parse_raw(std::string_view raw) {
  RecordedRequest r;
  std::size_t head_end = raw.find("\r\n\r\n");
  std::string_view head = raw.substr(0, head_end);
  r.body = head_end == std::string_view::npos ? "" : std::string(raw.substr(head_end + 4));
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = request_line.rfind(' ');
  r.method = std::string(request_line.substr(0, sp1));
  if (sp1 != std::string_view::npos && sp2 > sp1)
    r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(lower(line.substr(0, colon)),
                           std::string(trim_ows(line.substr(colon + 1))));
  }
  return r;
}

Fault fault_named(std::string_view name) {
  if (name == "break-off") return Fault::BreakOff;
  if (name == "stall") return Fault::Stall;
  if (name == "drop") return Fault::Drop;
  if (name == "silent") return Fault::Silent;
  return Fault::None;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  std::string wanted = lower(name);
  return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                [&](const auto& h) { return h.first == wanted; }));
}

struct WebStandin::State {
  struct Route {
    std::string method;
    std::string path;
    StandinReply reply;
    Responder responder;  // when set, makes the reply in place of `reply`
  };

  explicit State(Listen how) : listen(how), server(test_certificates()) {}

  Listen listen;
  TappedServer server;
  std::thread runner;
  std::atomic<bool> loop_ended = false;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stall_released;
  std::uint64_t stall_generation = 0;
  bool stopping = false;
  std::vector<Route> routes;  // later entries win
  std::vector<RecordedRequest> recorded;
  bool control = false;

  std::optional<StandinReply> find_reply(const std::string& method, const std::string& path,
                                         const RecordedRequest& request) {
    Responder responder;
    {
      std::lock_guard lock(mutex);
      for (const std::string& m : {method, method == "HEAD" ? std::string("GET") : method}) {
        for (auto it = routes.rbegin(); it != routes.rend() && !responder; ++it) {
          if (it->method != m || !route_path_matches(it->path, path)) continue;
          if (!it->responder) return it->reply;
          responder = it->responder;
        }
        if (responder) break;
        if (auto reply = default_reply(m, path)) return reply;
      }
    }
    // Without the lock: a responder may take its time while other requests are answered.
    if (responder) return responder(request);
    return std::nullopt;
  }

  RecordedRequest record(const httplib::Request& req) {
    const std::string* raw = TappedServer::current_raw_request();
    RecordedRequest r =
        raw != nullptr ? parse_raw(*raw) : RecordedRequest{req.method, req.target, {}, req.body};
    std::lock_guard lock(mutex);
    recorded.push_back(r);
    return r;
  }

  void wait_for_release() {
    std::unique_lock lock(mutex);
    std::uint64_t generation = stall_generation;
    stall_released.wait(lock, [&] { return stopping || stall_generation != generation; });
  }

  void release() {
    {
      std::lock_guard lock(mutex);
      ++stall_generation;
    }
    stall_released.notify_all();
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    if (control && req.path.starts_with("/__standin/")) return control_route(req, res);
    auto reply = find_reply(req.method, req.path, record(req));
    if (!reply) {
      res.status = 404;
      res.set_content("{\"message\":\"Not found\"}", "application/json");
      return;
    }
    if (reply->before_reply) reply->before_reply();
    res.status = reply->status;
    if (!reply->location.empty()) res.set_header("Location", reply->location);
    switch (reply->fault) {
      case Fault::None:
        res.set_content(reply->body, reply->content_type);
        break;
      case Fault::Silent:
        wait_for_release();
        [[fallthrough]];
      case Fault::Drop:
        // Nothing is answered: the connection goes away under the request.
        if (SSL* ssl = TappedServer::current_ssl()) ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);
        break;
      case Fault::BreakOff: {
        // Announces the whole body, sends the first half of it and hangs up.
        std::string body = reply->body.empty() ? std::string(32, ' ') : reply->body;
        res.set_content_provider(body.size(), reply->content_type,
                                 [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   sink.write(body.data(), body.size() / 2);
                                   return false;
                                 });
        break;
      }
      case Fault::Stall: {
        std::size_t length = std::max<std::size_t>(reply->body.size(), 32);
        res.set_content_provider(length, reply->content_type,
                                 [this](std::size_t, std::size_t, httplib::DataSink&) {
                                   wait_for_release();
                                   return false;
                                 });
        break;
      }
    }
  }

  void control_route(const httplib::Request& req, httplib::Response& res) {
    res.status = 200;
    if (req.method == "POST" && req.path == "/__standin/reset") {
      std::lock_guard lock(mutex);
      routes.clear();
      recorded.clear();
    } else if (req.method == "POST" && req.path == "/__standin/reply") {
      auto spec = nlohmann::json::parse(req.body, nullptr, false);
      if (!spec.is_object() || !spec.contains("method") || !spec.contains("path")) {
        res.status = 400;
        return;
      }
      StandinReply reply{spec.value("status", 200), spec.value("body", std::string()),
                         spec.value("contentType", std::string("application/json")),
                         fault_named(spec.value("fault", std::string("none")))};
      std::lock_guard lock(mutex);
      routes.push_back(
          {spec["method"].get<std::string>(), spec["path"].get<std::string>(), std::move(reply)});
    } else if (req.method == "GET" && req.path == "/__standin/requests") {
      nlohmann::json list = nlohmann::json::array();
      std::lock_guard lock(mutex);
      for (const auto& r : recorded) {
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [k, v] : r.headers) headers.push_back({k, v});
        list.push_back(
            {{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}});
      }
      res.set_content(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                      "application/json");
      return;
    } else {
      res.status = 404;
    }
    res.set_content("{}", "application/json");
  }
};

WebStandin::WebStandin(Listen listen, int port) : state_(std::make_shared<State>(listen)) {
  // A client that hangs up mid-reply must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  auto& server = state_->server;
  if (!server.is_valid()) throw std::runtime_error("web stand-in: TLS set-up failed");
  State* state = state_.get();
  auto handler = [state](const httplib::Request& req, httplib::Response& res) {
    state->answer(req, res);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.set_keep_alive_max_count(1);
  const char* host = "127.0.0.1";
  if (listen == Listen::Ipv6Only) {
    host = "::1";
    server.set_address_family(AF_INET6);
    server.set_socket_options([](int sock) {
      int on = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
      ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    });
  }
  if (port == 0) {
    state_->port = server.bind_to_any_port(host);
  } else {
    // A named port is refused while anyone listens there: no port sharing.
    if (listen == Listen::Ipv4Loopback) {
      server.set_socket_options([](int sock) {
        int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
      });
    }
    state_->port = server.bind_to_port(host, port) ? port : -1;
  }
  if (state_->port <= 0)
    throw std::runtime_error(std::string("web stand-in: cannot listen on ") + host +
                             (port == 0 ? "" : " port " + std::to_string(port)));
  state_->runner = std::thread([state] {
    state->server.listen_after_bind();
    state->loop_ended = true;
  });
  // Requests may come in as soon as the constructor returns: wait until the loop runs.
  while (!server.is_running() && !state_->loop_ended) std::this_thread::yield();
  if (!server.is_running()) {
    state_->runner.join();
    throw std::runtime_error("web stand-in: the server loop did not start");
  }
}

WebStandin::~WebStandin() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->stall_released.notify_all();
  state_->server.stop();
  if (state_->runner.joinable()) state_->runner.join();
}

int WebStandin::port() const { return state_->port; }

std::string WebStandin::site_root() const {
  std::string host = state_->listen == Listen::Ipv6Only ? "[::1]" : "127.0.0.1";
  return "https://" + host + ":" + std::to_string(state_->port) + "/";
}

std::string WebStandin::api_base() const { return site_root() + "api"; }

const TestCertificates& WebStandin::certificates() const { return test_certificates(); }

void WebStandin::set(std::string_view method, std::string_view path, StandinReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->routes.push_back({std::string(method), std::string(path), std::move(reply)});
}

void WebStandin::respond(std::string_view method, std::string_view path, Responder responder) {
  std::lock_guard lock(state_->mutex);
  state_->routes.push_back({std::string(method), std::string(path), {}, std::move(responder)});
}

void WebStandin::reset() {
  {
    std::lock_guard lock(state_->mutex);
    state_->routes.clear();
    state_->recorded.clear();
  }
  release_stalls();
}

std::vector<RecordedRequest> WebStandin::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

RecordedRequest WebStandin::only_request() const {
  auto all = requests();
  if (all.size() != 1)
    throw std::runtime_error("web stand-in: expected one request, got " +
                             std::to_string(all.size()));
  return all.front();
}

void WebStandin::release_stalls() { state_->release(); }

void WebStandin::enable_control_routes() {
  std::lock_guard lock(state_->mutex);
  state_->control = true;
}

}  // namespace zarn::test
