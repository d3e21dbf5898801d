#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <cerrno>

#include "platform/quic/quic_ngtcp2_core.hpp"

// Relays of TCP connections over streams, run by the connection's own loop: the loop waits on
// each TCP socket beside the UDP socket, moves what the game sends into its stream, and writes
// what the stream receives to the game as each batch of datagrams delivers it. Being on the
// loop, a relay flushes at once rather than queueing a flush behind other work.

namespace zarn::platform::quic {
namespace {

constexpr std::size_t RELAY_BUFFER = 8192;
// Reads of one TCP connection per wake-up, so one busy game connection cannot hold the loop.
constexpr int READS_PER_WAKE = 8;
// Bytes taken from a game beyond what its stream may send now: enough to fill the next credit
// at once, few enough that a stream the gateway reads slowly holds little of the connection's
// send window.
constexpr std::uint64_t SEND_AHEAD = 65536;

}  // namespace

struct Relay : std::enable_shared_from_this<Relay> {
  enum class Phase { Opening, Answering, Relaying };

  Relay(Connection::Core& owner, Splice&& what)
      : core(owner),
        tcp(owner.loop->io, what.tcp_fd),
        timer(owner.loop->io),
        splice(std::move(what)) {
    splice.tcp_fd = -1;
  }

  Connection::Core& core;
  asio::posix::stream_descriptor tcp;
  asio::steady_timer timer;
  Splice splice;
  std::shared_ptr<StreamState> stream;
  Phase phase = Phase::Opening;
  std::vector<std::uint8_t> answer;
  std::size_t answer_needed = 0;
  std::array<std::uint8_t, RELAY_BUFFER> upward{};    // game to gateway
  std::array<std::uint8_t, RELAY_BUFFER> downward{};  // gateway to game
  std::size_t down_at = 0;
  std::size_t down_size = 0;
  bool more_down = false;      // the stream held more than the buffer took
  bool reading = false;        // a wait for the game's bytes is pending
  bool writing = false;        // a wait for room in the game's socket is pending
  bool short_of_room = false;  // the connection's send window or the stream's credit is full
  bool watching = false;       // a wait for the game's socket to fail is pending
  bool discarding = false;     // the gateway stopped the upload: what the game sends is dropped
  bool game_done = false;      // the game's end was read, or went in
  bool gateway_done = false;   // downward is over: its end went to the game, or it was reset
  bool ended = false;

  void start();
  void adopt(std::shared_ptr<StreamState> open);
  void open_stream();
  void arm_timer();
  void on_stream();
  void take_answer();
  void send_downward();
  void read_upward();
  std::size_t upward_room();
  void wait_for(asio::posix::descriptor_base::wait_type type, bool Relay::*pending,
                void (Relay::*then)());
  void watch_read();
  void watch_write();
  void watch_failure();
  void check_failure();
  bool download_delivered();
  void write_downward();
  void credit(std::size_t consumed);
  void finish_if_done();
  void end(bool failed);
};

void Relay::arm_timer() {
  timer.expires_after(splice.answer_timeout);
  timer.async_wait([weak = weak_from_this()](const std::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->end(true);
  });
}

void Relay::start() {
  watch_failure();
  arm_timer();
  open_stream();
}

void Relay::adopt(std::shared_ptr<StreamState> open) {
  stream = std::move(open);
  {
    std::lock_guard lock(core.mutex);
    stream->relay = this;
  }
  phase = Phase::Relaying;
  watch_failure();
  watch_read();
  on_stream();  // what arrived before the hand-over
  core.flush();
}

// Waits for the peer to allow another stream when it allows none now.
void Relay::open_stream() {
  std::int64_t id = -1;
  if (ngtcp2_conn_open_bidi_stream(core.conn, &id, nullptr) != 0) {
    core.relays_waiting.push_back(weak_from_this());
    return;
  }
  stream = std::make_shared<StreamState>();
  stream->id = id;
  stream->relay = this;
  {
    std::lock_guard lock(core.mutex);
    core.streams[id] = stream;
    std::span<const std::uint8_t> rest(splice.greeting);
    while (!rest.empty()) {
      const std::size_t n = queue_bytes(*stream, rest);
      stream->queued += n;
      core.buffered += n;
      rest = rest.subspan(n);
    }
  }
  phase = Phase::Answering;
  answer_needed = splice.answer({}).value_or(0);
  arm_timer();
  core.flush();
}

void Relay::credit(std::size_t consumed) {
  if (consumed == 0 || core.conn == nullptr) return;
  ngtcp2_conn_extend_max_stream_offset(core.conn, stream->id, consumed);
  ngtcp2_conn_extend_max_offset(core.conn, consumed);
}

void Relay::on_stream() {
  if (ended || !stream) return;
  if (phase == Phase::Answering) take_answer();
  if (ended || phase != Phase::Relaying) return;
  bool refused = false;
  {
    std::lock_guard lock(core.mutex);
    refused = stream->send_refused && !game_done;
  }
  // The gateway's stop ends the upward direction only. What the game sends from now on is read
  // and dropped: unread bytes would make the socket's close a reset that drops the download.
  const bool stopped_now = refused && !discarding;
  if (refused) {
    discarding = true;
    short_of_room = false;
  }
  send_downward();
  if ((short_of_room || (stopped_now && !reading)) && !ended) read_upward();
  if (!ended) finish_if_done();
}

// Takes exactly the answer's bytes, so whatever follows it stays for the game.
void Relay::take_answer() {
  while (phase == Phase::Answering) {
    std::size_t got = 0;
    bool over = false;
    {
      std::lock_guard lock(core.mutex);
      const std::size_t before = answer.size();
      answer.resize(before + answer_needed);
      got = stream->received.pop(std::span(answer).subspan(before));
      answer.resize(before + got);
      over = stream->received.empty() &&
             (stream->fin_received || stream->reset_received || stream->closed);
    }
    credit(got);
    answer_needed -= got;
    if (answer_needed > 0) {
      if (over) end(true);
      return;
    }
    auto verdict = splice.answer(answer);
    if (!verdict) return end(true);
    if (*verdict > 0) {
      answer_needed = *verdict;
      continue;
    }
    phase = Phase::Relaying;
    timer.cancel();
    watch_read();
  }
}

// Received bytes go to the game one buffer at a time; they are credited back to the gateway
// only once the game's socket took them.
void Relay::send_downward() {
  while (!ended && !gateway_done) {
    if (down_at == down_size) {
      bool fin = false;
      bool gone = false;
      {
        std::lock_guard lock(core.mutex);
        down_size = stream->received.pop(downward);
        down_at = 0;
        more_down = !stream->received.empty();
        if (down_size == 0) {
          fin = stream->fin_received && !stream->reset_received;
          gone = stream->reset_received || stream->closed;
        }
      }
      if (down_size == 0) {
        if (fin) {
          ::shutdown(tcp.native_handle(), SHUT_WR);
          gateway_done = true;
          return finish_if_done();
        }
        // A reset ends the downward direction only; the game's upload goes on to its own end.
        if (gone) {
          gateway_done = true;
          finish_if_done();
        }
        return;
      }
    }
    // While the stream holds more, the kernel may join the pieces into full segments, so the
    // game wakes once per segment rather than once per buffer; the last piece goes out at once.
    const int more = more_down ? MSG_MORE : 0;
    const ssize_t n = ::send(tcp.native_handle(), downward.data() + down_at, down_size - down_at,
                             MSG_NOSIGNAL | MSG_DONTWAIT | more);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return watch_write();
      return end(true);
    }
    down_at += static_cast<std::size_t>(n);
    credit(static_cast<std::size_t>(n));
  }
}

// What the stream may send soon (its credit and a margin) less what it holds unsent, within
// the connection's send window. Under the connection's mutex.
std::size_t Relay::upward_room() {
  if (core.buffered >= core.send_window) return 0;
  const std::uint64_t limit =
      ngtcp2_conn_get_max_stream_data_left(core.conn, stream->id) + stream->sent + SEND_AHEAD;
  if (stream->queued >= limit) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(
      {limit - stream->queued, core.send_window - core.buffered, upward.size()}));
}

void Relay::read_upward() {
  short_of_room = false;
  bool drained = false;  // the socket held no more than was read
  bool closed = false;
  for (int i = 0; i < READS_PER_WAKE && !ended && !game_done; ++i) {
    std::size_t room = upward.size();
    if (!discarding) {
      std::lock_guard lock(core.mutex);
      room = upward_room();
    }
    if (room == 0) {
      short_of_room = true;  // acknowledgements or the stream's credit bring it back
      break;
    }
    const ssize_t n = ::recv(tcp.native_handle(), upward.data(), room, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        drained = true;
        break;
      }
      return end(true);
    }
    if (n == 0) game_done = true;
    {
      std::lock_guard lock(core.mutex);
      closed = core.is_closed;
      // Stopped by the gateway: this direction is over and what was read is dropped.
      if (stream->send_refused) discarding = true;
      if (!discarding && n == 0) stream->fin_queued = true;
      std::span<const std::uint8_t> rest(upward.data(),
                                         discarding || closed ? 0 : static_cast<std::size_t>(n));
      while (!rest.empty()) {
        const std::size_t taken = queue_bytes(*stream, rest);
        stream->queued += taken;
        core.buffered += taken;
        rest = rest.subspan(taken);
      }
    }
    if (closed) return end(true);
    if (game_done) break;
    // A stream socket hands over all it holds, up to the buffer: a short read emptied it.
    if (static_cast<std::size_t>(n) < room) {
      drained = true;
      break;
    }
  }
  core.flush();
  if (ended) return;
  if (!watching) watch_failure();
  if (game_done || (discarding && gateway_done)) finish_if_done();
  if (ended || game_done || short_of_room) return;
  if (drained) return watch_read();
  // More is waiting: come back after the loop's other work, without asking the kernel again.
  reading = true;
  asio::post(core.loop->io, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->reading = false;
    if (!self->ended && !self->game_done && !self->short_of_room) self->read_upward();
  });
}

// One wait on the game's socket at a time per direction; `pending` marks it.
void Relay::wait_for(asio::posix::descriptor_base::wait_type type, bool Relay::*pending,
                     void (Relay::*then)()) {
  this->*pending = true;
  tcp.async_wait(type, [weak = weak_from_this(), pending, then](const std::error_code& ec) {
    auto self = weak.lock();
    if (!self || ec) return;
    (*self).*pending = false;
    ((*self).*then)();
  });
}

void Relay::watch_read() {
  if (reading || ended || game_done || short_of_room) return;
  wait_for(asio::posix::descriptor_base::wait_read, &Relay::reading, &Relay::read_upward);
}

void Relay::watch_write() {
  if (writing || ended) return;
  wait_for(asio::posix::descriptor_base::wait_write, &Relay::writing, &Relay::write_downward);
}

// Whatever else the relay waits for, a game that vanishes (its socket reset or failed) ends it
// and gives back what it holds: a relay short of credit, or past the gateway's stop with its
// download sent, might otherwise not look at the socket again.
void Relay::watch_failure() {
  wait_for(asio::posix::descriptor_base::wait_error, &Relay::watching, &Relay::check_failure);
}

void Relay::check_failure() {
  if (ended) return;
  int error = 0;
  socklen_t size = sizeof(error);
  if (::getsockopt(tcp.native_handle(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    return end(true);
  }
  // Woken by an urgent byte, or by both directions having ended in order: both stay signalled,
  // so the wait is taken up again only once reading has moved past them.
}

// The game's side acknowledged every byte of the download and its end, so a reset of the
// socket, should the game still be sending, loses nothing of it.
bool Relay::download_delivered() {
  int unacknowledged = 0;
  return ::ioctl(tcp.native_handle(), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
}

void Relay::write_downward() {
  send_downward();
  core.flush();
}

// Past the gateway's stop the game may send on for as long as it likes: the relay stays until
// the download has reached the game, as it finds whenever the game sends more, or until the
// game ends its side.
void Relay::finish_if_done() {
  if (!gateway_done) return;
  if (game_done || (discarding && download_delivered())) end(false);
}

// A failure resets the stream; an orderly end leaves it to deliver its end. Either way the
// game's connection closes and `done` runs.
void Relay::end(bool failed) {
  if (ended) return;
  ended = true;
  timer.cancel();
  std::error_code ignored;
  tcp.cancel(ignored);
  tcp.close(ignored);
  if (stream) {
    std::size_t unread = 0;
    {
      std::lock_guard lock(core.mutex);
      stream->relay = nullptr;
      if (failed) {
        unread = stream->received.size();
        stream->received = ByteQueue{};
        stream->reset_received = stream->read_abandoned = true;
      }
    }
    if (failed && core.conn != nullptr) {
      credit(unread);
      ngtcp2_conn_shutdown_stream(core.conn, stream->id, 0);
      core.abandon_sending(stream);
    }
    core.post_flush();
  }
  auto self = shared_from_this();
  core.relays.erase(this);
  if (splice.done) std::exchange(splice.done, nullptr)();
}

void Connection::Core::wake_relays(const std::vector<std::shared_ptr<StreamState>>& due,
                                   bool room_to_send, bool streams_allowed) {
  std::vector<std::shared_ptr<Relay>> woken;
  for (const auto& stream : due) {
    if (stream->relay != nullptr) woken.push_back(stream->relay->shared_from_this());
  }
  if (room_to_send) {
    for (auto& [raw, relay] : relays) {
      if (relay->short_of_room) woken.push_back(relay);
    }
  }
  for (auto& relay : woken) relay->on_stream();
  if (!streams_allowed) return;
  auto waiting = std::exchange(relays_waiting, {});
  for (auto& weak : waiting) {
    if (auto relay = weak.lock(); relay && !relay->ended) relay->open_stream();
  }
}

void Connection::Core::end_all_relays() {
  relays_waiting.clear();
  auto all = std::exchange(relays, {});
  for (auto& [raw, relay] : all) {
    relays[raw] = relay;  // end() takes itself out
    relay->end(true);
  }
}

void Connection::splice(Splice splice) { splice_on_loop(nullptr, std::move(splice)); }

void Connection::splice(Stream stream, Splice splice) {
  stream.connection_.reset();  // its end is the relay's now, not the dropped handle's
  splice_on_loop(std::exchange(stream.state_, nullptr), std::move(splice));
}

void Connection::splice_on_loop(std::shared_ptr<StreamState> open, Splice splice) {
  Core* core = core_.get();
  auto work = [core, keep = shared_from_this(), open = std::move(open),
               splice = std::move(splice)]() mutable {
    bool closed = core->conn == nullptr;
    {
      std::lock_guard lock(core->mutex);
      closed = closed || core->is_closed;
    }
    if (closed) {
      ::close(splice.tcp_fd);
      if (splice.done) splice.done();
      return;
    }
    auto relay = std::make_shared<Relay>(*core, std::move(splice));
    core->relays[relay.get()] = relay;
    if (open) {
      relay->adopt(std::move(open));
    } else {
      relay->start();
    }
  };
  asio::post(core->loop->io, std::move(work));
}

std::size_t Connection::relays_short_of_room() const {
  std::size_t count = 0;
  core_->loop->run_sync([&] {
    count = static_cast<std::size_t>(
        std::count_if(core_->relays.begin(), core_->relays.end(),
                      [](const auto& entry) { return entry.second->short_of_room; }));
  });
  return count;
}

void Connection::end_relays() {
  core_->loop->run_sync([this] { core_->end_all_relays(); });
}

}  // namespace zarn::platform::quic
