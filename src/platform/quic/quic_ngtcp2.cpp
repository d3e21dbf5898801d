#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <cstring>

#include "platform/quic/quic_ngtcp2_core.hpp"

namespace zarn::platform::quic {
namespace {

// QUIC variable-length integers end below 2^62.
constexpr std::uint64_t MAX_VARINT = (1ULL << 62) - 1;

sockaddr_in to_sockaddr(const asio::ip::udp::endpoint& endpoint) {
  sockaddr_in out{};
  std::memcpy(&out, endpoint.data(), std::min<std::size_t>(endpoint.size(), sizeof(out)));
  return out;
}

struct ReceiveBuffer {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(RECEIVE_BUFFER);
};

// Keeps one wait for readable data pending on the client's socket.
void receive_next(Connection::Core& core, std::shared_ptr<ReceiveBuffer> buffer) {
  core.socket->async_wait(asio::socket_base::wait_read, [&core, buffer](const std::error_code& ec) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      core.udp.drain(buffer->bytes, RECEIVE_BATCH,
                     [&core](const std::uint8_t* data, std::size_t size, const sockaddr_in& from) {
                       core.read_datagram(data, size, from);
                     });
      core.after_reads();
    }
    receive_next(core, buffer);
  });
}

std::expected<void, SetupFailure> check_settings(const Settings& settings) {
  const auto idle = static_cast<std::uint64_t>(settings.idle_timeout.count());
  if (idle > MAX_VARINT) return std::unexpected(SetupFailure::IdleTimeout);
  return {};
}

std::expected<void, SetupFailure> start_client(Connection::Core& core,
                                               const ClientOptions& options) {
  ngtcp2_cid dcid{}, scid{};
  dcid.datalen = CID_LENGTH;
  random_bytes(dcid.data, dcid.datalen);
  scid.datalen = CID_LENGTH;
  random_bytes(scid.data, scid.datalen);
  ngtcp2_settings settings;
  fill_settings(options.settings, settings);
  ngtcp2_transport_params params;
  fill_params(options.settings, params);
  ngtcp2_callbacks callbacks = callbacks_for(false);
  ngtcp2_path p = core.path();
  if (ngtcp2_conn_client_new(&core.conn, &dcid, &scid, &p, NGTCP2_PROTO_VER_V1, &callbacks,
                             &settings, &params, nullptr, &core) != 0) {
    return std::unexpected(SetupFailure::Start);
  }
  ngtcp2_conn_set_tls_native_handle(core.conn, core.session);
  if (options.settings.keep_alive.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(
        core.conn, static_cast<ngtcp2_duration>(options.settings.keep_alive.count()));
  }
  return {};
}

}  // namespace

Connection::Connection(std::unique_ptr<Core> core) : core_(std::move(core)) {}

// The client's loop is stopped and joined before its state goes; when the last holder lets go
// on the loop itself, a short-lived thread does that instead.
Connection::~Connection() {
  if (!core_) return;
  if (core_->own_loop) {
    if (core_->own_loop->on_loop()) {
      std::thread([core = std::move(core_)]() mutable {
        core->own_loop->stop();
        core.reset();
      }).detach();
      return;
    }
    core_->own_loop->stop();
    core_.reset();
    return;
  }
  Loop* loop = core_->loop;
  loop->run_sync([this] { core_.reset(); });
}

std::expected<std::shared_ptr<Connection>, SetupFailure> Connection::connect(
    ClientOptions options) {
  auto core = std::make_unique<Core>();
  core->alpn = options.alpn;
  core->check_certificate = std::move(options.check_certificate);
  core->send_window = options.settings.send_window;
  if (auto tls = setup_tls(*core, false, {}, {}); !tls) return std::unexpected(tls.error());
  if (auto settings = check_settings(options.settings); !settings) {
    return std::unexpected(settings.error());
  }
  try {
    core->own_loop = std::make_shared<Loop>();
    core->loop = core->own_loop.get();
    core->socket = std::make_unique<asio::ip::udp::socket>(
        core->loop->io, asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0));
  } catch (const std::exception&) {
    return std::unexpected(SetupFailure::Socket);
  }
  core->local = to_sockaddr(core->socket->local_endpoint());
  core->remote =
      to_sockaddr(asio::ip::udp::endpoint(asio::ip::address_v4(options.remote), options.port));
  Core* raw = core.get();
  core->udp.configure(core->socket->native_handle());
  core->send_datagrams = [raw](const std::uint8_t* data, std::size_t size, std::size_t segment) {
    raw->udp.send(raw->remote, data, size, segment);
  };
  auto connection = std::make_shared<Connection>(std::move(core));
  connection->core_->owner = connection;
  std::expected<void, SetupFailure> started;
  raw->loop->run_sync([&] {
    raw->timer = std::make_unique<asio::steady_timer>(raw->loop->io);
    started = start_client(*raw, options);
    if (!started) return;
    receive_next(*raw, std::make_shared<ReceiveBuffer>());
    raw->flush();
  });
  if (!started) return std::unexpected(started.error());
  return connection;
}

HandshakeResult Connection::wait_handshake(Deadline deadline) {
  std::unique_lock lock(core_->mutex);
  const bool ended = core_->changed.wait_until(
      lock, deadline, [&] { return core_->handshake_done || core_->is_closed; });
  if (!ended || core_->handshake_timed_out) return HandshakeResult::TimedOut;
  return core_->handshake_done && !core_->is_closed ? HandshakeResult::Done
                                                    : HandshakeResult::Failed;
}

std::string Connection::failure_text() const {
  std::lock_guard lock(core_->mutex);
  return core_->failure;
}

std::optional<Stream> Connection::open_stream(Deadline deadline) {
  for (;;) {
    std::shared_ptr<StreamState> opened;
    bool closed_now = false;
    core_->loop->run_sync([&] {
      if (core_->conn == nullptr) return;
      std::lock_guard lock(core_->mutex);
      if (core_->is_closed) {
        closed_now = true;
        return;
      }
      std::int64_t id = -1;
      if (ngtcp2_conn_open_bidi_stream(core_->conn, &id, nullptr) != 0) return;
      opened = std::make_shared<StreamState>();
      opened->id = id;
      core_->streams[id] = opened;
    });
    if (opened) return Stream(shared_from_this(), opened);
    if (closed_now) return std::nullopt;
    std::unique_lock lock(core_->mutex);
    core_->changed.wait_until(
        lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

std::optional<Stream> Connection::accept_stream(Deadline deadline) {
  std::unique_lock lock(core_->mutex);
  const bool got = core_->changed.wait_until(
      lock, deadline, [&] { return !core_->incoming.empty() || core_->is_closed; });
  if (!got || core_->incoming.empty()) return std::nullopt;
  auto state = core_->incoming.front();
  core_->incoming.pop_front();
  lock.unlock();
  return Stream(shared_from_this(), state);
}

void Connection::close(std::uint64_t code, std::string_view reason) {
  core_->loop->run_sync([&] {
    if (core_->conn != nullptr) core_->close_with(code, reason);
  });
}

bool Connection::closed() const {
  std::lock_guard lock(core_->mutex);
  return core_->is_closed;
}

bool Connection::wait_closed(Deadline deadline) {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_until(lock, deadline, [&] { return core_->is_closed; });
}

void Connection::on_closed(std::function<void()> callback) {
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->is_closed) {
      core_->closed_callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

std::optional<CloseReason> Connection::peer_close() const {
  std::lock_guard lock(core_->mutex);
  return core_->peer_close;
}

std::uint64_t Connection::buffered_bytes() const {
  std::lock_guard lock(core_->mutex);
  return core_->buffered;
}

void Connection::stall() {
  core_->loop->run_sync([&] { core_->stalled = true; });
}

void Connection::drop_silently() {
  core_->loop->run_sync([&] {
    core_->stalled = true;
    core_->mark_closed("dropped");
  });
}

}  // namespace zarn::platform::quic
