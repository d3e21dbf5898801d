#pragma once

// QUIC connections with TLS 1.3, client and server role. Each connection is owned by one
// event-loop thread, the only one that touches the QUIC library's state; the calls below may
// come from any thread and hand bytes over through per-stream queues: a writer waits while the
// connection's send window is full, and received bytes are credited back to the peer only as
// readers take them.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zarn::platform::quic {

using Deadline = std::chrono::steady_clock::time_point;
using Ipv4 = std::array<std::uint8_t, 4>;

struct Settings {
  std::chrono::milliseconds idle_timeout{45000};
  std::chrono::nanoseconds keep_alive{0};  // 0: none
  std::uint64_t peer_bidi_streams = 0;     // bidirectional streams the peer may open
  std::uint64_t stream_window = 524288;
  std::uint64_t connection_window = 4194304;
  std::uint64_t send_window = 4194304;
  std::chrono::nanoseconds handshake_timeout{std::chrono::seconds(8)};
};

// Checks the peer's end-entity certificate (DER); an error text fails the handshake and is
// kept in the handshake's failure text.
using CertificateCheck =
    std::function<std::expected<void, std::string>(std::span<const std::uint8_t> der)>;

enum class IoOutcome { Complete, Ended, TimedOut };

struct CloseReason {
  bool application = false;
  std::uint64_t code = 0;
  std::string reason;
};

class Connection;
struct StreamState;

// One bidirectional stream. Dropping it resets whatever of the stream is still open.
class Stream {
 public:
  Stream(std::shared_ptr<Connection> connection, std::shared_ptr<StreamState> state);
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  // Fills `buffer` or reports the end, a reset or a closed connection (Ended), or the deadline.
  IoOutcome read_exact(std::span<std::uint8_t> buffer, Deadline deadline);
  // At least one byte, or 0 at the orderly end of the stream; nothing on a reset, a closed
  // connection or a cancelled wait.
  std::optional<std::size_t> read_some(std::span<std::uint8_t> buffer);
  // Queues every byte, waiting while the send window is full.
  IoOutcome write_all(std::span<const std::uint8_t> data, Deadline deadline);
  bool finish();
  // Both directions, abruptly, with an application code.
  void reset(std::uint64_t code);
  // One direction only: the sending one is reset, or the peer is asked to stop sending (what it
  // sends meanwhile is dropped); the other direction goes on.
  void reset_sending(std::uint64_t code);
  void stop_reading(std::uint64_t code);
  // Wakes readers and writers of this stream for good; used when its pump is told to stop.
  void cancel();
  std::int64_t id() const;

 private:
  friend class Connection;
  void stop_reading_locked();
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<StreamState> state_;
};

// A TCP connection relayed over a new stream of its own, entirely on the connection's event
// loop: the stream is opened, `greeting` is sent, the peer's first bytes go to `answer` until it
// accepts or refuses, and from then on bytes flow both ways through one 8192-byte buffer per
// direction. The end of the TCP data finishes the stream; the end of the stream shuts down the
// TCP sending side; a failure on either side resets the stream and closes the TCP connection.
// Once the peer stops the upload, what the game still sends is read and dropped, and the TCP
// connection closes only once the download has reached the game or the game has ended its side.
struct Splice {
  int tcp_fd = -1;  // owned by the relay from now on
  std::vector<std::uint8_t> greeting;
  // Told the answer's bytes so far; returns how many more it needs, 0 once it accepts, or
  // nothing to refuse. Bytes after the answer are relayed.
  std::function<std::optional<std::size_t>(std::span<const std::uint8_t> answer)> answer;
  // For opening the stream and sending the greeting, then afresh for the answer.
  std::chrono::nanoseconds answer_timeout{std::chrono::seconds(5)};
  // Runs once, on the loop, when the relay has ended however it ended.
  std::move_only_function<void()> done;
};

struct ClientOptions {
  Ipv4 remote{};
  std::uint16_t port = 443;
  std::string alpn;
  Settings settings;
  CertificateCheck check_certificate;  // none: every server is refused
};

struct ServerOptions {
  Ipv4 address{};
  std::uint16_t port = 0;
  std::string alpn;
  Settings settings;
  std::string certificate_pem;
  std::string key_pem;
};

enum class SetupFailure { TlsVersion, TlsQuic, IdleTimeout, Socket, Start };

enum class HandshakeResult { Done, TimedOut, Failed };

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  static std::expected<std::shared_ptr<Connection>, SetupFailure> connect(ClientOptions options);
  ~Connection();

  HandshakeResult wait_handshake(Deadline deadline);
  // Why the handshake failed, as the TLS and QUIC libraries tell it.
  std::string failure_text() const;
  std::optional<Stream> open_stream(Deadline deadline);
  // A stream the peer opened (server role).
  std::optional<Stream> accept_stream(Deadline deadline);
  // Starts relaying; `done` runs even when the connection is already closed.
  void splice(Splice splice);
  // Relays a stream that is already open and past its greeting and answer (those of `splice`
  // are not used); the stream is the relay's from now on.
  void splice(Stream stream, Splice splice);
  // Ends every relay as a failure would.
  void end_relays();
  // Sends an application close; later calls do nothing.
  void close(std::uint64_t code, std::string_view reason);
  bool closed() const;
  bool wait_closed(Deadline deadline);
  // Runs once when the connection closes, on the connection's own thread, or at once.
  void on_closed(std::function<void()> callback);
  // The peer's close, when it sent one.
  std::optional<CloseReason> peer_close() const;
  // Test faults of the gateway role: stop answering, or vanish without a close.
  void stall();
  void drop_silently();
  // Bytes queued on every stream and not yet acknowledged nor abandoned; for tests.
  std::uint64_t buffered_bytes() const;
  // Relays that wait for their stream's credit or the send window to take more; for tests.
  std::size_t relays_short_of_room() const;

  struct Core;
  explicit Connection(std::unique_ptr<Core> core);
  void splice_on_loop(std::shared_ptr<StreamState> open, Splice splice);
  Core& core() { return *core_; }

 private:
  std::unique_ptr<Core> core_;
};

class Server {
 public:
  static std::expected<std::unique_ptr<Server>, SetupFailure> listen(ServerOptions options);
  ~Server();
  std::uint16_t port() const;
  std::shared_ptr<Connection> accept(Deadline deadline);

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarn::platform::quic
