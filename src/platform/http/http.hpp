#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::http {

enum class Method { Get, Head, Post, Put, Patch, Delete };

struct Header {
  std::string name;
  std::string value;
  bool secret = false;  // a token or password: its value is wiped when the header goes away
  ~Header();
};
using Headers = std::vector<Header>;

// The first header of that name, compared without regard to ASCII case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

enum class AddressFamily {
  System,    // IPv4 or IPv6, as the system resolves the host
  Ipv4Only,  // the local end is bound to 0.0.0.0, so only IPv4 peers are reached
};

struct ClientOptions {
  std::optional<std::string> user_agent;                     // none: no User-Agent header at all
  std::optional<std::chrono::milliseconds> connect_timeout;  // connection and TLS handshake
  // From the start of the request until the last byte of the body has been read.
  std::optional<std::chrono::milliseconds> total_timeout;
  // From the moment the request goes out on its connection until its reply head has come.
  std::optional<std::chrono::milliseconds> head_timeout;
  // No byte received for this long while the caller waits for one.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // Asked at least every 100 ms while a request waits for its head or a body byte, and before
  // each piece of the body is handed on; true abandons the request with an error, so a long
  // wait or a body without end can be called off.
  std::function<bool()> interrupted;
  AddressFamily family = AddressFamily::System;
  int max_redirects = 10;  // 0 follows none; redirects are followed to https addresses only
  // Trusts only the certificate authorities of this file instead of the system's store.
  std::optional<std::filesystem::path> trusted_ca_file;
};

// One part of a multipart/form-data body: its content in memory or read from a file.
struct FormPart {
  std::string name;
  std::variant<std::string, std::filesystem::path> content;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  std::variant<std::monostate, std::string, std::vector<FormPart>> body;
  // The reply may carry a token or keys, so the buffers its body passed through are wiped.
  // Published bytes such as game files clear it: wiping each body again costs a large
  // download a pass over every byte.
  bool secret_reply = true;
  // Beside the client's own: asked at least every 100 ms while this request waits for its head
  // or a body byte, before each piece of its body is handed on, and once before it is sent;
  // true abandons it with the error "interrupted" (one already interrupted is never sent).
  // Clients shared by work that is called off apart, such as the runs of the game-file
  // downloads, so stop each request of their own.
  std::function<bool()> interrupted;

  static Request get(std::string url) { return {Method::Get, std::move(url), {}, {}}; }
  static Request head(std::string url) { return {Method::Head, std::move(url), {}, {}}; }
  static Request post(std::string url) { return {Method::Post, std::move(url), {}, {}}; }

  // An empty value is sent as an empty header; a value with CR, LF or NUL fails the request
  // before anything is sent.
  Request& header(std::string name, std::string value);
  // The same for a value that must not outlive the request in memory.
  Request& secret_header(std::string name, const SecretText& value);
  // `text` must already be one serialised JSON value.
  Request& json_body(std::string text);
  Request& raw_body(std::string data, std::string content_type);
  Request& form(std::vector<FormPart> parts);
};

struct ResponseHead {
  int status = 0;
  std::string reason;  // the reason phrase as the status line carried it; may be empty
  Headers headers;     // of the final response, after redirects
  std::string url;     // the address that gave the final response

  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

// Where a request failed: before any response head arrived, or while its body was read.
enum class FailureStage { Request, Body };

struct Error {
  FailureStage stage = FailureStage::Request;
  std::string text;
};

template <class T>
using HttpResult = std::expected<T, Error>;

struct Response {
  ResponseHead head;
  std::string body;
};

enum class Flow { Continue, Stop };

// One request in flight whose head has arrived; its body is read on demand. Dropping it
// before the end abandons the rest of the body and closes the connection.
class Exchange {
 public:
  struct Impl;
  explicit Exchange(std::unique_ptr<Impl> impl);
  Exchange(Exchange&&) noexcept;
  Exchange& operator=(Exchange&&) noexcept;
  ~Exchange();

  const ResponseHead& head() const;
  int status() const { return head().status; }

  // The next piece of the body, valid until the next call; nothing at the end of the body.
  [[nodiscard]] Result<std::optional<std::string_view>> next_chunk();
  [[nodiscard]] Result<std::string> read_all();
  // Hands every piece to `on_chunk` until the body ends (true) or it answers Stop (false).
  [[nodiscard]] Result<bool> stream(const std::function<Flow(std::string_view)>& on_chunk);
  // Shows `observer` each byte of the body as it arrives, in order and once, before the pieces
  // above hand it on; bytes that have arrived and not been handed on go to it at once. Work
  // that needs every byte, such as a digest, can so run beside the reading. None stops it.
  void observe_body(std::function<void(std::string_view)> observer);

 private:
  std::unique_ptr<Impl> impl_;
};

// Holds the settings and the open connections of a series of requests; each request is made
// by the thread that calls it, and several threads may use one client at once.
class Client {
 public:
  [[nodiscard]] static Result<Client> create(ClientOptions options = {});

  // Sends the request and returns as soon as the final response head has arrived.
  [[nodiscard]] HttpResult<Exchange> start(const Request& request) const;
  // Sends the request and reads the whole body.
  [[nodiscard]] HttpResult<Response> send(const Request& request) const;

  struct State;

 private:
  explicit Client(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Makes the clients of one program: each trusts the authorities the program was given.
struct ClientFactory {
  std::optional<std::filesystem::path> trusted_ca_file;  // none: the system's store
  [[nodiscard]] Result<Client> create(ClientOptions options = {}) const;
};

bool is_success(int status);
// The standard reason phrase of a status code, when it has one.
std::optional<std::string_view> standard_reason(int status);
// The code, a blank and its standard reason phrase: "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);

// The bytes a 206 answer says it carries: "bytes <first>-<last>/<total>", the total "*" when
// the server does not name it.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};
// Nothing for a value that is not one such range, or whose numbers contradict each other.
std::optional<ContentRange> parse_content_range(std::string_view value);

// The body size a reply head announces; nothing when it names none or no plain number.
std::optional<std::uint64_t> content_length(const ResponseHead& head);

// Percent-encodes one path segment: everything but unreserved characters (RFC 3986).
std::string encode_path_segment(std::string_view segment);
std::string decode_percent(std::string_view text);

}  // namespace zarn::http
