#pragma once

// Inside of the QUIC adapter, shared by its client and server halves; included only by
// quic_ngtcp2*.cpp.

#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/quic/quic.hpp"

namespace zarn::platform::quic {

constexpr std::size_t CID_LENGTH = 18;
constexpr std::size_t MAX_PACKET = 1452;
// Room for several receives of the largest datagram (or run of coalesced ones) at once.
constexpr std::size_t RECEIVE_BUFFER = 8 * 65536;
// Datagrams taken from the socket before the connection answers them; enough to keep a
// batch's acknowledgements and credit to a few datagrams, few enough for a timely answer.
constexpr std::size_t RECEIVE_BATCH = 64;

// One event-loop thread; everything of the QUIC library runs on it.
struct Loop {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::atomic<bool> stopped{false};
  std::thread thread{[this] { io.run(); }};
  bool on_loop() const { return std::this_thread::get_id() == thread.get_id(); }
  void stop();
  // Runs `work` on the loop and waits for it.
  void run_sync(const std::function<void()>& work);
  ~Loop() { stop(); }
};

// Datagram I/O of one UDP socket: sends cut into datagrams by the kernel, receives drained in
// batches with coalesced datagrams split again.
struct UdpIo {
  int fd = -1;
  bool gso = true;  // cleared once the kernel refuses a segmented send
  void configure(int socket_fd);
  // `size` bytes as datagrams of `segment` bytes each, the last one possibly shorter.
  void send(const sockaddr_in& to, const std::uint8_t* data, std::size_t size, std::size_t segment);
  void send_each(const sockaddr_in& to, const std::uint8_t* data, std::size_t size,
                 std::size_t segment);
  // Reads what is waiting without blocking, a batch of messages per system call, up to about
  // `limit` datagrams; returns how many.
  std::size_t drain(
      std::span<std::uint8_t> buffer, std::size_t limit,
      const std::function<void(const std::uint8_t*, std::size_t, const sockaddr_in&)>& deliver);
};

// Received bytes of one stream in arrival order, in a ring that grows as needed; the peer's
// flow control bounds it by the stream's receive window.
class ByteQueue {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void push(const std::uint8_t* data, std::size_t n);
  // Moves up to `out.size()` bytes out; returns how many.
  std::size_t pop(std::span<std::uint8_t> out);

 private:
  std::vector<std::uint8_t> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

struct Chunk {
  std::vector<std::uint8_t> bytes;
  std::uint64_t offset = 0;  // of its first byte in the stream
};

struct Relay;

// A stream's queues; guarded by its connection's mutex.
struct StreamState {
  Relay* relay = nullptr;  // loop only: the relay that owns it, if any
  std::int64_t id = -1;
  std::condition_variable readable;  // its readers wait here
  bool readers_due = false;          // data arrived in the batch being read
  ByteQueue received;
  std::uint64_t uncredited = 0;  // read by the reader, not yet handed back to the peer
  bool fin_received = false;
  bool reset_received = false;
  bool read_abandoned = false;  // nobody reads it: what still arrives is credited back at once
  bool send_refused = false;    // the peer asked us to stop, or we reset it
  bool send_abandoned = false;  // nothing more of it goes out, and none of it counts as buffered
  bool cancelled = false;
  bool closed = false;
  std::deque<Chunk> unsent;   // the first may be partly sent
  std::deque<Chunk> unacked;  // sent whole, waiting for acknowledgement
  std::uint64_t queued = 0;   // bytes handed to the stream
  std::uint64_t sent = 0;     // bytes handed to the QUIC library
  bool fin_queued = false;
  bool fin_sent = false;
  bool has_unsent() const { return sent < queued || (fin_queued && !fin_sent); }
};

struct Connection::Core {
  ngtcp2_crypto_conn_ref ref{};  // the TLS session's pointer leads here
  Loop* loop = nullptr;
  std::shared_ptr<Loop> own_loop;     // client role
  std::shared_ptr<Loop> shared_loop;  // server role: the server's loop
  std::weak_ptr<Connection> owner;
  std::unique_ptr<asio::ip::udp::socket> socket;  // client role
  UdpIo udp;                                      // client role
  // Sends `size` bytes as datagrams of `segment` bytes (the last one possibly shorter).
  std::function<void(const std::uint8_t*, std::size_t size, std::size_t segment)> send_datagrams;
  std::function<void(const ngtcp2_cid&, bool add)> register_cid;  // server role
  std::function<void()> on_handshake;                             // server role
  ngtcp2_conn* conn = nullptr;
  gnutls_session_t session = nullptr;
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_priority_t priority = nullptr;
  sockaddr_in local{};
  sockaddr_in remote{};
  std::unique_ptr<asio::steady_timer> timer;
  CertificateCheck check_certificate;
  std::uint64_t send_window = 0;
  bool server = false;
  std::string alpn;
  std::atomic<bool> flush_posted{false};
  std::vector<std::uint8_t> outgoing;   // loop only: datagrams gathered for one send
  std::uint64_t timer_at = UINT64_MAX;  // loop only: when the armed timer fires, if armed
  bool expiry_posted = false;           // loop only: a due expiry waits in the loop's queue

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool handshake_done = false;
  bool is_closed = false;
  bool stalled = false;
  bool handshake_timed_out = false;
  bool surfaced = false;  // server role: handed to accept()
  std::string failure;
  std::optional<CloseReason> peer_close;
  std::map<std::int64_t, std::shared_ptr<StreamState>> streams;
  std::deque<std::shared_ptr<StreamState>> incoming;
  std::uint64_t buffered = 0;  // queued and not yet acknowledged, all streams
  // Writers wait on `room` for the send window; readers on their stream's `readable`; the
  // rest on `changed`. Arrivals and acknowledgements of one batch are told once, after it.
  std::condition_variable room;
  bool room_due = false;
  std::vector<std::shared_ptr<StreamState>> readers_due;
  bool credit_posted = false;
  std::vector<std::shared_ptr<StreamState>> credit_due;
  std::vector<std::function<void()>> closed_callbacks;
  std::int64_t served_last = -1;  // loop only: the stream the sender served last, for turns
  // Loop only: the relays of TCP connections, and those waiting for a stream to open.
  std::map<Relay*, std::shared_ptr<Relay>> relays;
  std::deque<std::weak_ptr<Relay>> relays_waiting;
  bool streams_due = false;  // under `mutex`: the peer allowed more streams in this batch

  ~Core();
  ngtcp2_path path();
  // On the loop only. A batch of datagrams is read one by one, then answered in one flush.
  void feed(const std::uint8_t* data, std::size_t size, const sockaddr_in& from);
  void read_datagram(const std::uint8_t* data, std::size_t size, const sockaddr_in& from);
  void after_reads();
  void flush();
  void send_one(const std::uint8_t* data, std::size_t size) { send_datagrams(data, size, size); }
  void arm_timer();
  void on_expiry();
  void mark_closed(std::string why);
  // Under `mutex`: every waiter of the connection, for events that end waits.
  void wake_everyone();
  void close_with(std::uint64_t code, std::string_view reason);
  void fail(int liberr);
  void post_flush();
  void post(std::function<void()> work);
  // Under `mutex`: bytes a reader took, handed back to the peer by the loop in one go.
  void extend_credit(const std::shared_ptr<StreamState>& stream, std::size_t consumed);
  void send_credit();
  // Loop only: the stream's sending side is shut (by the peer's stop or our reset); its bytes
  // leave the `buffered` count at once and its writers and relay hear of it.
  void abandon_sending(const std::shared_ptr<StreamState>& stream);
  // Loop only: relays whose stream changed in this batch, or that wait for room or a stream.
  void wake_relays(const std::vector<std::shared_ptr<StreamState>>& streams, bool room_to_send,
                   bool streams_allowed);
  void end_all_relays();
};

// Appends to the stream's last unsent chunk while it has room; returns how many bytes it took.
// Under the connection's mutex; the caller counts them as queued and buffered.
std::size_t queue_bytes(StreamState& stream, std::span<const std::uint8_t> data);

std::uint64_t now_ts();
ngtcp2_callbacks callbacks_for(bool server);
void fill_settings(const Settings& settings, ngtcp2_settings& out);
void fill_params(const Settings& settings, ngtcp2_transport_params& out);
// The TLS session of one connection, client or server role.
std::expected<void, SetupFailure> setup_tls(Connection::Core& core, bool server,
                                            const std::string& certificate_pem,
                                            const std::string& key_pem);
void random_bytes(std::uint8_t* out, std::size_t size);

}  // namespace zarn::platform::quic
