#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

#include "common/clock.hpp"
#include "common/spare_strings.hpp"
#include "platform/http/http.hpp"
#include "platform/http/http_head.hpp"

namespace zarn::http {
namespace {

using namespace std::chrono_literals;

// Bytes received and not yet taken by the caller; beyond this the transfer waits for it.
constexpr std::size_t HOLD_LIMIT = 1 << 20;
constexpr long RECEIVE_BUFFER = 256 * 1024;
constexpr auto LONGEST_WAIT = 100ms;
constexpr std::size_t IDLE_CONNECTION_SETS = 4;
constexpr std::string_view INTERRUPTED = "interrupted";

Status global_init() {
  static CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK)
    return fail(fmt::format("the HTTP library cannot start: {}", curl_easy_strerror(code)));
  return {};
}

bool token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

Status check_header(const Header& h) {
  if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), token_char))
    return fail(fmt::format("invalid header name `{}`", h.name));
  for (char c : h.value) {
    if (c == '\r' || c == '\n' || c == '\0')
      return fail(
          fmt::format("invalid value for header `{}`: it contains a line break or NUL", h.name));
  }
  return {};
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string describe(CURLcode code, const char* detail, bool redirected) {
  std::string_view kind;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      kind = "could not resolve the host";
      break;
    case CURLE_COULDNT_CONNECT:
      kind = "could not connect";
      break;
    case CURLE_INTERFACE_FAILED:
      kind = "could not bind the local address";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      kind = "timed out";
      break;
    case CURLE_SSL_CONNECT_ERROR:
      kind = "TLS handshake failed";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      kind = "the server's certificate is not trusted";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      kind = redirected ? "redirect refused: only https addresses are followed"
                        : "unsupported address scheme";
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      kind = "too many redirects";
      break;
    case CURLE_URL_MALFORMAT:
      kind = "invalid address";
      break;
    case CURLE_PARTIAL_FILE:
      kind = "the body ended early";
      break;
    case CURLE_GOT_NOTHING:
      kind = "the server closed the connection without a response";
      break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      kind = "connection lost";
      break;
    case CURLE_READ_ERROR:
      kind = "could not read the request body";
      break;
    default:
      kind = "request failed";
      break;
  }
  std::string_view text =
      (detail != nullptr && detail[0] != '\0') ? detail : curl_easy_strerror(code);
  return fmt::format("{}: {}", kind, trim(text));
}

// Zeroes the first `held` bytes of the buffer's room, then empties it. Bytes past them were
// not written by this reply, so the room a reused buffer brings is not wiped on every reply.
void wipe_held(std::string& buffer, std::size_t held) {
  buffer.resize(std::max(buffer.size(), std::min(held, buffer.capacity())));
  wipe_bytes(buffer.data(), buffer.size());
  buffer.clear();
}

}  // namespace

struct Client::State {
  ClientOptions options;
  std::optional<std::string> ca_file;
  std::mutex mutex;
  std::vector<CURLM*> idle;  // each keeps the open connections of the requests it ran
  // Wiped body buffers of ended exchanges, kept with their room: the next exchange fills them
  // without growing a buffer of fresh memory again.
  SpareStrings spare_buffers{CURL_MAX_WRITE_SIZE, 2 * IDLE_CONNECTION_SETS};

  ~State() {
    for (auto* m : idle) curl_multi_cleanup(m);
  }
  std::string take_buffer() {
    std::lock_guard lock(mutex);
    return spare_buffers.take();
  }
  // `buffer` holds nothing any more.
  void give_back_buffer(std::string buffer) {
    std::lock_guard lock(mutex);
    spare_buffers.keep(std::move(buffer));
  }
  CURLM* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURLM* m = idle.back();
        idle.pop_back();
        return m;
      }
    }
    return curl_multi_init();
  }
  void give_back(CURLM* m) {
    {
      std::lock_guard lock(mutex);
      if (idle.size() < IDLE_CONNECTION_SETS) {
        idle.push_back(m);
        return;
      }
    }
    curl_multi_cleanup(m);
  }
};

struct Exchange::Impl {
  std::shared_ptr<Client::State> client;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_mime* mime = nullptr;
  std::string request_body;
  char errbuf[CURL_ERROR_SIZE] = {};

  ResponseHead head;
  ResponseHead block;  // the header block being received; redirects and 1xx blocks are dropped
  bool head_complete = false;
  bool redirected = false;

  std::string pending;
  std::string handed;
  std::function<void(std::string_view)> observer;
  std::exception_ptr observer_threw;  // carried past the library's C frames to the reader
  std::size_t most_held = 0;  // the longest `pending` has been; neither buffer holds bytes past it
  bool secret_reply = true;
  bool paused = false;
  bool stop_at_head = false;
  bool got_bytes = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::optional<std::string> failure;
  std::function<bool()> interrupted;  // the request's own, beside the client's

  Clock::Instant started{};
  Clock::Instant last_data{};
  std::optional<Clock::Instant> request_sent;  // the last request of a chain of redirects

  ~Impl() {
    if (easy != nullptr) {
      if (multi != nullptr) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    if (multi != nullptr) client->give_back(multi);
    curl_mime_free(mime);
    // The request body may carry a password and the reply a token or keys.
    wipe_string(request_body);
    if (secret_reply) {
      wipe_held(pending, most_held);
      wipe_held(handed, most_held);
    } else {
      pending.clear();
      handed.clear();
    }
    client->give_back_buffer(std::move(pending));
    client->give_back_buffer(std::move(handed));
    // The list may carry a token; its copies are wiped before they are freed.
    for (curl_slist* node = header_list; node != nullptr; node = node->next)
      wipe_bytes(node->data, std::strlen(node->data));
    curl_slist_free_all(header_list);
  }

  // Called on the thread that drives the transfer, once the connection is there and just
  // before each request of the exchange goes out on it.
  static int on_request_going_out(void* user, char*, char*, int, int) {
    static_cast<Impl*>(user)->request_sent = clock().now();
    return CURL_PREREQFUNC_OK;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::size_t total = size * count;
    self->got_bytes = true;
    if (!self->head_complete) self->header_line(std::string_view(data, total));
    return total;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::size_t total = size * count;
    self->got_bytes = true;
    if (!self->head_complete) return total;
    // A paused piece comes again once the transfer goes on, so only a taken one is observed.
    // A successful head alone ends `start`: its body waits for whoever reads it, and for an
    // observer set before it is read. An error's body is read with its head as before, so an
    // answer dropped unread leaves its connection whole for the next request.
    if ((self->stop_at_head && is_success(self->head.status)) ||
        (!self->pending.empty() && self->pending.size() + total > HOLD_LIMIT)) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (self->observer) {
      try {
        self->observer(std::string_view(data, total));
      } catch (...) {
        self->observer_threw = std::current_exception();
        return 0;
      }
    }
    self->pending.append(data, total);
    self->most_held = std::max(self->most_held, self->pending.size());
    return total;
  }

  void header_line(std::string_view raw) {
    if (read_head_line(block, raw) == HeadLine::EndOfBlock) end_of_block();
  }

  void end_of_block() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    bool follows = client->options.max_redirects > 0 && code >= 300 && code < 400 &&
                   find_header(block.headers, "Location").has_value();
    if ((code >= 100 && code < 200) || follows) {
      redirected = redirected || follows;
      block = {};
      return;
    }
    head = std::move(block);
    head.status = static_cast<int>(code);
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr)
      head.url = url;
    head_complete = true;
  }

  enum class Want { Head, Data };

  // The limits that hold whatever the server sends: the request is called off, or its whole
  // time is up. False, with the failure set, when one of them has ended it.
  bool may_go_on(Clock::Instant now) {
    const auto& o = client->options;
    if ((o.interrupted && o.interrupted()) || (interrupted && interrupted())) {
      failure = std::string(INTERRUPTED);
      return false;
    }
    if (o.total_timeout && now >= started + *o.total_timeout) {
      failure =
          fmt::format("timed out: the request took longer than {} ms", o.total_timeout->count());
      return false;
    }
    return true;
  }

  bool satisfied(Want want) const {
    if (failure || done || observer_threw) return true;
    return want == Want::Head ? head_complete : !pending.empty();
  }

  // Runs the transfer on the calling thread until `want` is met, it ends, or a deadline passes.
  void drive(Want want) {
    auto waiting_since = clock().now();
    const auto& o = client->options;
    while (!satisfied(want)) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        failure = fmt::format("request failed: {}", curl_multi_strerror(mc));
        return;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      auto now = clock().now();
      if (got_bytes) {
        last_data = now;
        got_bytes = false;
      }
      if (satisfied(want) || !may_go_on(now)) return;
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(LONGEST_WAIT);
      if (o.total_timeout) {
        auto deadline = started + *o.total_timeout;
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      }
      if (want == Want::Head && o.head_timeout && request_sent) {
        auto deadline = *request_sent + *o.head_timeout;
        if (now >= deadline) {
          failure = fmt::format("timed out: no reply head came within {} ms of the request",
                                o.head_timeout->count());
          return;
        }
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      }
      if (o.stall_timeout) {
        auto deadline = std::max(last_data, waiting_since) + *o.stall_timeout;
        if (now >= deadline) {
          failure = fmt::format("timed out: no data arrived for {} ms", o.stall_timeout->count());
          return;
        }
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<std::int64_t>(wait.count(), 1)),
                      nullptr);
    }
  }

  std::string error_text() const {
    if (failure) return *failure;
    return describe(result, errbuf, redirected);
  }

  Status configure(const Request& request) {
    const auto& o = client->options;
    for (const auto& h : request.headers) ZARN_TRY_VOID(check_header(h));
    header_list = curl_slist_append(header_list, "Expect:");
    for (const auto& h : request.headers) {
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      header_list = curl_slist_append(header_list, line.c_str());
      if (h.secret) wipe_bytes(line.data(), line.size());
    }
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // The path goes out as the caller built it: a mirror stores an object under its manifest
    // path, "." and empty names included, so they must not be squashed.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, o.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(o.max_redirects));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (client->ca_file) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, client->ca_file->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (o.connect_timeout)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(o.connect_timeout->count()));
    if (o.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, o.user_agent->c_str());
    if (o.family == AddressFamily::Ipv4Only) {
      curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
      curl_easy_setopt(easy, CURLOPT_INTERFACE, "host!0.0.0.0");
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::on_request_going_out);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    return configure_method(request);
  }

  Status configure_method(const Request& request) {
    bool has_body = !std::holds_alternative<std::monostate>(request.body);
    switch (request.method) {
      case Method::Get:
      case Method::Head:
        if (has_body) return fail("a GET or HEAD request cannot carry a body");
        if (request.method == Method::Head) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return {};
      case Method::Post:
        break;
      case Method::Put:
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        break;
      case Method::Patch:
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PATCH");
        break;
      case Method::Delete:
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
        if (!has_body) return {};
        break;
    }
    if (const auto* parts = std::get_if<std::vector<FormPart>>(&request.body))
      return configure_form(*parts);
    if (const auto* text = std::get_if<std::string>(&request.body)) request_body = *text;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_body.data());
    return {};
  }

  Status configure_form(const std::vector<FormPart>& parts) {
    mime = curl_mime_init(easy);
    if (mime == nullptr) return fail("could not build the form body");
    for (const auto& p : parts) {
      curl_mimepart* part = curl_mime_addpart(mime);
      if (part == nullptr) return fail("could not build the form body");
      curl_mime_name(part, p.name.c_str());
      if (const auto* data = std::get_if<std::string>(&p.content)) {
        curl_mime_data(part, data->data(), data->size());
      } else {
        const auto& file = std::get<std::filesystem::path>(p.content);
        if (curl_mime_filedata(part, file.c_str()) != CURLE_OK)
          return fail(fmt::format("could not read the form file {}", file.string()));
      }
      if (p.file_name) curl_mime_filename(part, p.file_name->c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
    return {};
  }

  // Lets a paused transfer go on; the piece it held back is taken inside this call.
  void resume() {
    if (!paused) return;
    paused = false;
    curl_easy_pause(easy, CURLPAUSE_CONT);
  }

  void rethrow_observer() {
    if (observer_threw) std::rethrow_exception(std::exchange(observer_threw, nullptr));
  }

  Result<std::optional<std::string_view>> next_chunk() {
    handed.clear();
    if (pending.empty()) resume();
    if (pending.empty() && !done && !failure && !observer_threw) drive(Want::Data);
    rethrow_observer();
    // A body that keeps coming never leaves the reader waiting above, so the limits are kept
    // here too, before each piece is handed on.
    if (!pending.empty() && !failure && may_go_on(clock().now())) {
      std::swap(handed, pending);
      resume();
      rethrow_observer();
      return std::optional<std::string_view>(handed);
    }
    if (failure || result != CURLE_OK) return fail(error_text());
    return std::optional<std::string_view>();
  }
};

Exchange::Exchange(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Exchange::Exchange(Exchange&&) noexcept = default;
Exchange& Exchange::operator=(Exchange&&) noexcept = default;
Exchange::~Exchange() = default;

const ResponseHead& Exchange::head() const { return impl_->head; }

Result<std::optional<std::string_view>> Exchange::next_chunk() { return impl_->next_chunk(); }

void Exchange::observe_body(std::function<void(std::string_view)> observer) {
  if (observer && !impl_->pending.empty()) observer(impl_->pending);
  impl_->observer = std::move(observer);
}

Result<std::string> Exchange::read_all() {
  std::string body;
  for (;;) {
    auto chunk = next_chunk();
    if (!chunk) return fail(chunk.error());
    if (!*chunk) return body;
    body.append(**chunk);
  }
}

Result<bool> Exchange::stream(const std::function<Flow(std::string_view)>& on_chunk) {
  for (;;) {
    auto chunk = next_chunk();
    if (!chunk) return fail(chunk.error());
    if (!*chunk) return true;
    if (on_chunk(**chunk) == Flow::Stop) return false;
  }
}

Result<Client> Client::create(ClientOptions options) {
  ZARN_TRY_VOID(global_init());
  if (options.max_redirects < 0) return fail("the redirect limit cannot be negative");
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  if (state->options.trusted_ca_file) state->ca_file = state->options.trusted_ca_file->string();
  if (state->ca_file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*state->ca_file, ec))
      return fail(fmt::format("the trusted certificate file {} cannot be read", *state->ca_file));
  }
  return Client(std::move(state));
}

Result<Client> ClientFactory::create(ClientOptions options) const {
  if (trusted_ca_file) options.trusted_ca_file = trusted_ca_file;
  return Client::create(std::move(options));
}

HttpResult<Exchange> Client::start(const Request& request) const {
  if (request.interrupted && request.interrupted())
    return std::unexpected(Error{FailureStage::Request, std::string(INTERRUPTED)});
  auto impl = std::make_unique<Exchange::Impl>();
  impl->client = state_;
  impl->secret_reply = request.secret_reply;
  impl->interrupted = request.interrupted;
  impl->pending = state_->take_buffer();
  impl->handed = state_->take_buffer();
  impl->easy = curl_easy_init();
  if (impl->easy == nullptr)
    return std::unexpected(Error{FailureStage::Request, "could not start a request"});
  if (auto ok = impl->configure(request); !ok)
    return std::unexpected(Error{FailureStage::Request, ok.error()});
  impl->multi = state_->take();
  if (impl->multi == nullptr)
    return std::unexpected(Error{FailureStage::Request, "could not start a request"});
  if (curl_multi_add_handle(impl->multi, impl->easy) != CURLM_OK)
    return std::unexpected(Error{FailureStage::Request, "could not start a request"});
  impl->started = impl->last_data = clock().now();
  impl->stop_at_head = true;
  impl->drive(Exchange::Impl::Want::Head);
  impl->stop_at_head = false;
  if (!impl->head_complete) {
    if (!impl->failure && impl->result == CURLE_OK) impl->failure = "the server sent no response";
    return std::unexpected(Error{FailureStage::Request, impl->error_text()});
  }
  return Exchange(std::move(impl));
}

HttpResult<Response> Client::send(const Request& request) const {
  auto exchange = start(request);
  if (!exchange) return std::unexpected(exchange.error());
  auto body = exchange->read_all();
  if (!body) return std::unexpected(Error{FailureStage::Body, body.error()});
  return Response{exchange->head(), std::move(*body)};
}

}  // namespace zarn::http
