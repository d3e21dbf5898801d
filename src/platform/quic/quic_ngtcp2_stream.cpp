#include <algorithm>

#include "platform/quic/quic_ngtcp2_core.hpp"

namespace zarn::platform::quic {
namespace {

constexpr std::size_t MAX_CHUNK = 65536;
constexpr std::size_t MAX_VECS = 16;
// Datagrams per send; 40 full ones stay below the 64 KiB a segmented send may carry.
constexpr std::size_t MAX_BATCH = 40;

struct Pending {
  std::array<ngtcp2_vec, MAX_VECS> vecs{};
  std::size_t count = 0;
  std::uint32_t flags = 0;
};

// The unsent bytes of `stream` as the library wants them; the chunks stay where they are until
// they are acknowledged, and only the loop removes them.
Pending pending_of(StreamState& stream) {
  Pending out;
  std::uint64_t covered = stream.sent;
  for (Chunk& chunk : stream.unsent) {
    if (out.count == MAX_VECS) break;
    const std::uint64_t skip = covered > chunk.offset ? covered - chunk.offset : 0;
    out.vecs[out.count++] = {chunk.bytes.data() + skip, chunk.bytes.size() - skip};
    covered = chunk.offset + chunk.bytes.size();
  }
  if (stream.fin_queued && covered == stream.queued) out.flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
  return out;
}

}  // namespace

// Appends to the last unsent chunk while it has room: its capacity is fixed when it is made,
// so bytes the library may still be reading never move. Returns how many bytes it took.
std::size_t queue_bytes(StreamState& stream, std::span<const std::uint8_t> data) {
  if (stream.unsent.empty() || stream.unsent.back().bytes.size() >= MAX_CHUNK) {
    Chunk chunk;
    chunk.bytes.reserve(MAX_CHUNK);
    chunk.offset = stream.queued;
    stream.unsent.push_back(std::move(chunk));
  }
  std::vector<std::uint8_t>& bytes = stream.unsent.back().bytes;
  const std::size_t n = std::min(data.size(), MAX_CHUNK - bytes.size());
  bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

namespace {

void advance(StreamState& stream, std::uint64_t accepted, bool with_fin) {
  stream.sent += accepted;
  while (!stream.unsent.empty()) {
    Chunk& front = stream.unsent.front();
    if (front.offset + front.bytes.size() > stream.sent) break;
    stream.unacked.push_back(std::move(front));
    stream.unsent.pop_front();
  }
  if (with_fin && stream.sent == stream.queued) stream.fin_sent = true;
}

// Datagrams of one flush gathered for one system call: all of one size but the last, which
// may be shorter, as segmentation offload wants them.
class Outgoing {
 public:
  explicit Outgoing(Connection::Core& core) : core_(core) {
    core_.outgoing.resize(MAX_BATCH * MAX_PACKET);
  }
  std::uint8_t* next() { return core_.outgoing.data() + size_; }
  void add(std::size_t n) {
    if (count_ > 0 && n > segment_) {
      // Longer than the batch's datagrams: it opens the next batch.
      std::vector<std::uint8_t> last(next(), next() + n);
      send();
      std::copy(last.begin(), last.end(), next());
    }
    if (count_ == 0) segment_ = n;
    size_ += n;
    ++count_;
    if (n < segment_ || count_ == MAX_BATCH) send();
  }
  void send() {
    if (count_ > 0) core_.send_datagrams(core_.outgoing.data(), size_, segment_);
    size_ = 0;
    count_ = 0;
  }

 private:
  Connection::Core& core_;
  std::size_t size_ = 0;
  std::size_t count_ = 0;
  std::size_t segment_ = 0;
};

}  // namespace

void Connection::Core::abandon_sending(const std::shared_ptr<StreamState>& stream) {
  {
    std::lock_guard lock(mutex);
    stream->send_refused = true;
    if (stream->send_abandoned) return;
    stream->send_abandoned = true;
    for (const Chunk& chunk : stream->unacked) buffered -= chunk.bytes.size();
    for (const Chunk& chunk : stream->unsent) buffered -= chunk.bytes.size();
    // Chunks the library has never seen go now; the rest stay until the stream closes, as the
    // library may still point into them.
    while (!stream->unsent.empty() && stream->unsent.back().offset >= stream->sent) {
      stream->unsent.pop_back();
    }
    for (Chunk& chunk : stream->unsent) stream->unacked.push_back(std::move(chunk));
    stream->unsent.clear();
    stream->readable.notify_all();
    room.notify_all();
    changed.notify_all();
  }
  // Not from inside a flush, which its relay would start again.
  post([this, stream] { wake_relays({stream}, true, false); });
}

// One datagram per stream in turn, starting after the stream served last, so a stream with
// much to send cannot keep the others waiting behind it.
void Connection::Core::flush() {
  if (conn == nullptr || stalled) return;
  std::vector<std::shared_ptr<StreamState>> ready;
  {
    std::lock_guard lock(mutex);
    if (is_closed) return;
    const auto take = [&](auto from, auto to) {
      for (auto at = from; at != to; ++at)
        if (at->second->has_unsent() && !at->second->send_abandoned) ready.push_back(at->second);
    };
    const auto after = streams.upper_bound(served_last);
    take(after, streams.end());
    take(streams.begin(), after);
  }
  Outgoing out(*this);
  const std::uint64_t ts = now_ts();
  std::vector<std::shared_ptr<StreamState>> shut;
  std::size_t index = 0;
  auto drop_ready = [&] {
    ready.erase(ready.begin() + static_cast<std::ptrdiff_t>(index));
    if (index == ready.size()) index = 0;
  };
  for (;;) {
    StreamState* stream = ready.empty() ? nullptr : ready[index].get();
    Pending pending;
    if (stream != nullptr) {
      std::lock_guard lock(mutex);
      pending = pending_of(*stream);
    }
    ngtcp2_ssize accepted = -1;
    ngtcp2_path p = path();
    ngtcp2_pkt_info info{};
    const auto n =
        ngtcp2_conn_writev_stream(conn, &p, &info, out.next(), MAX_PACKET, &accepted, pending.flags,
                                  stream ? stream->id : -1, pending.vecs.data(), pending.count, ts);
    if (n < 0) {
      // The library shuts the write side itself when the peer asks it to stop sending.
      if (n == NGTCP2_ERR_STREAM_SHUT_WR) shut.push_back(ready[index]);
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
          n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        drop_ready();
        continue;
      }
      out.send();
      return fail(static_cast<int>(n));
    }
    if (stream != nullptr && accepted >= 0) {
      bool done = false;
      {
        std::lock_guard lock(mutex);
        advance(*stream, static_cast<std::uint64_t>(accepted),
                (pending.flags & NGTCP2_WRITE_STREAM_FLAG_FIN) != 0);
        done = !stream->has_unsent();
      }
      served_last = stream->id;
      if (done) {
        drop_ready();
      } else {
        index = (index + 1) % ready.size();
      }
    }
    if (n == 0) break;
    out.add(static_cast<std::size_t>(n));
  }
  out.send();
  ngtcp2_conn_update_pkt_tx_time(conn, ts);
  arm_timer();
  for (auto& stream : shut) abandon_sending(stream);
}

Stream::Stream(std::shared_ptr<Connection> connection, std::shared_ptr<StreamState> state)
    : connection_(std::move(connection)), state_(std::move(state)) {}
Stream::Stream(Stream&&) noexcept = default;

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    Stream dropped(std::move(*this));
    connection_ = std::move(other.connection_);
    state_ = std::move(other.state_);
  }
  return *this;
}

// What is still open is shut: an unfinished send side is reset, an unread receive side is
// told to stop. A finished send side is left to deliver what it holds.
Stream::~Stream() {
  if (!state_ || !connection_) return;
  auto& core = connection_->core();
  bool write_open = false;
  bool read_open = false;
  {
    std::lock_guard lock(core.mutex);
    write_open = !state_->fin_queued && !state_->send_refused && !state_->closed;
    read_open = !state_->fin_received && !state_->reset_received && !state_->closed;
    // What nobody will read any more is handed back to the connection's window.
    state_->read_abandoned = true;
    core.extend_credit(state_, state_->received.size());
    state_->received = ByteQueue{};
  }
  if (!write_open && !read_open) return;
  core.post([&core, id = state_->id, write_open, read_open] {
    if (core.conn == nullptr) return;
    if (write_open) ngtcp2_conn_shutdown_stream_write(core.conn, id, 0);
    if (read_open) ngtcp2_conn_shutdown_stream_read(core.conn, id, 0);
    core.flush();
  });
}

std::int64_t Stream::id() const { return state_->id; }

IoOutcome Stream::read_exact(std::span<std::uint8_t> buffer, Deadline deadline) {
  auto& core = connection_->core();
  std::size_t filled = 0;
  std::unique_lock lock(core.mutex);
  while (filled < buffer.size()) {
    const bool ready = state_->readable.wait_until(lock, deadline, [&] {
      return !state_->received.empty() || state_->fin_received || state_->reset_received ||
             state_->cancelled || core.is_closed;
    });
    if (!ready) return IoOutcome::TimedOut;
    if (state_->cancelled) return IoOutcome::Ended;
    if (state_->received.empty()) return IoOutcome::Ended;  // fin, reset or closed connection
    const std::size_t n = state_->received.pop(buffer.subspan(filled));
    filled += n;
    core.extend_credit(state_, n);
  }
  return IoOutcome::Complete;
}

std::optional<std::size_t> Stream::read_some(std::span<std::uint8_t> buffer) {
  auto& core = connection_->core();
  std::unique_lock lock(core.mutex);
  state_->readable.wait(lock, [&] {
    return !state_->received.empty() || state_->fin_received || state_->reset_received ||
           state_->cancelled || core.is_closed;
  });
  // Bytes that arrived before a reset are still handed out, however late the reader comes.
  if (state_->cancelled) return std::nullopt;
  if (state_->received.empty()) {
    if (state_->fin_received && !state_->reset_received) return 0;
    return std::nullopt;
  }
  const std::size_t n = state_->received.pop(buffer);
  core.extend_credit(state_, n);
  return n;
}

IoOutcome Stream::write_all(std::span<const std::uint8_t> data, Deadline deadline) {
  auto& core = connection_->core();
  while (!data.empty()) {
    {
      std::unique_lock lock(core.mutex);
      const bool room = core.room.wait_until(lock, deadline, [&] {
        return core.buffered < core.send_window || state_->send_refused || state_->cancelled ||
               state_->closed || core.is_closed;
      });
      if (!room) return IoOutcome::TimedOut;
      if (state_->send_refused || state_->cancelled || state_->closed || core.is_closed ||
          state_->fin_queued) {
        return IoOutcome::Ended;
      }
      const std::size_t n = queue_bytes(*state_, data);
      state_->queued += n;
      core.buffered += n;
      data = data.subspan(n);
    }
    core.post_flush();
  }
  return IoOutcome::Complete;
}

bool Stream::finish() {
  auto& core = connection_->core();
  {
    std::lock_guard lock(core.mutex);
    if (state_->send_refused || state_->closed || core.is_closed) return false;
    state_->fin_queued = true;
  }
  core.post_flush();
  return true;
}

namespace {

using ShutStream = int (*)(ngtcp2_conn*, std::int64_t, std::uint64_t);

// Shuts the stream with `shut` on the loop. Bytes the writer was told were taken go out before
// it, whenever the loop runs; what is still unsent then is abandoned.
void shut_sending_on_loop(Connection::Core& core, std::shared_ptr<StreamState> state,
                          ShutStream shut, std::uint64_t code) {
  core.post([&core, state = std::move(state), shut, code] {
    if (core.conn == nullptr) return;
    core.flush();
    shut(core.conn, state->id, code);
    core.abandon_sending(state);
    core.flush();
  });
}

}  // namespace

void Stream::reset(std::uint64_t code) {
  auto& core = connection_->core();
  {
    std::lock_guard lock(core.mutex);
    state_->send_refused = true;
    stop_reading_locked();
  }
  shut_sending_on_loop(core, state_, ngtcp2_conn_shutdown_stream, code);
}

void Stream::reset_sending(std::uint64_t code) {
  auto& core = connection_->core();
  {
    std::lock_guard lock(core.mutex);
    state_->send_refused = true;
    core.room.notify_all();
  }
  shut_sending_on_loop(core, state_, ngtcp2_conn_shutdown_stream_write, code);
}

void Stream::stop_reading(std::uint64_t code) {
  auto& core = connection_->core();
  {
    std::lock_guard lock(core.mutex);
    stop_reading_locked();
  }
  core.post([&core, id = state_->id, code] {
    if (core.conn == nullptr) return;
    ngtcp2_conn_shutdown_stream_read(core.conn, id, code);
    core.flush();
  });
}

// What nobody will read any more is handed back to the connection's window, now and as it
// arrives.
void Stream::stop_reading_locked() {
  auto& core = connection_->core();
  state_->reset_received = true;
  state_->read_abandoned = true;
  core.extend_credit(state_, state_->received.size());
  state_->received = ByteQueue{};
  state_->readable.notify_all();
  core.room.notify_all();
  core.changed.notify_all();
}

void Stream::cancel() {
  auto& core = connection_->core();
  std::lock_guard lock(core.mutex);
  state_->cancelled = true;
  state_->readable.notify_all();
  core.room.notify_all();
  core.changed.notify_all();
}

}  // namespace zarn::platform::quic
