#include <algorithm>
#include <asio/ip/udp.hpp>
#include <cstring>

#include "platform/quic/quic_ngtcp2_core.hpp"

namespace zarn::platform::quic {
namespace {

std::string cid_key(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

// The server's connections share its socket and its loop.
struct Server::Impl {
  ServerOptions options;
  // Shared with its connections, which may be held on after the server has gone.
  std::shared_ptr<Loop> loop_holder = std::make_shared<Loop>();
  Loop& loop = *loop_holder;
  asio::ip::udp::socket socket{loop.io};
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(RECEIVE_BUFFER);
  UdpIo udp;
  sockaddr_in local{};
  std::map<std::string, std::shared_ptr<Connection>> by_cid;  // loop only
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Connection>> ready;

  void receive_next();
  void dispatch(const std::uint8_t* data, std::size_t size, const sockaddr_in& remote,
                std::vector<std::shared_ptr<Connection>>& touched);
  void accept_new(const std::uint8_t* data, std::size_t size, const sockaddr_in& remote);
  void forget(Connection& connection);
  void surface(const std::shared_ptr<Connection>& connection);
  void after_feed(const std::shared_ptr<Connection>& connection);
};

// Handed to accept() once: when its handshake completes, or when it closed before that, so a
// gateway also sees a client that gave up during the handshake.
void Server::Impl::surface(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex);
  if (connection->core().surfaced) return;
  connection->core().surfaced = true;
  ready.push_back(connection);
  changed.notify_all();
}

void Server::Impl::after_feed(const std::shared_ptr<Connection>& connection) {
  if (!connection->closed()) return;
  surface(connection);
  forget(*connection);
}

// Each connection a batch reached answers once, after the whole batch.
void Server::Impl::receive_next() {
  socket.async_wait(asio::socket_base::wait_read, [this](const std::error_code& ec) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      std::vector<std::shared_ptr<Connection>> touched;
      udp.drain(buffer, RECEIVE_BATCH,
                [&](const std::uint8_t* data, std::size_t size, const sockaddr_in& remote) {
                  dispatch(data, size, remote, touched);
                });
      for (auto& connection : touched) {
        connection->core().after_reads();
        after_feed(connection);
      }
    }
    receive_next();
  });
}

void Server::Impl::dispatch(const std::uint8_t* data, std::size_t size, const sockaddr_in& remote,
                            std::vector<std::shared_ptr<Connection>>& touched) {
  ngtcp2_version_cid vc{};
  if (ngtcp2_pkt_decode_version_cid(&vc, data, size, CID_LENGTH) != 0) return;
  auto found = by_cid.find(cid_key(vc.dcid, vc.dcidlen));
  if (found != by_cid.end()) {
    auto connection = found->second;  // may forget itself while it reads
    connection->core().read_datagram(data, size, remote);
    if (std::find(touched.begin(), touched.end(), connection) == touched.end()) {
      touched.push_back(std::move(connection));
    }
    return;
  }
  accept_new(data, size, remote);
}

void Server::Impl::forget(Connection& connection) {
  std::erase_if(by_cid, [&](const auto& entry) { return entry.second.get() == &connection; });
}

void Server::Impl::accept_new(const std::uint8_t* data, std::size_t size,
                              const sockaddr_in& remote) {
  ngtcp2_pkt_hd header{};
  if (ngtcp2_accept(&header, data, size) != 0) return;
  auto core = std::make_unique<Connection::Core>();
  core->server = true;
  core->alpn = options.alpn;
  core->loop = &loop;
  core->shared_loop = loop_holder;
  core->send_window = options.settings.send_window;
  core->local = local;
  core->remote = remote;
  if (!setup_tls(*core, true, options.certificate_pem, options.key_pem)) return;
  Connection::Core* raw = core.get();
  raw->send_datagrams = [this, raw](const std::uint8_t* bytes, std::size_t n, std::size_t segment) {
    udp.send(raw->remote, bytes, n, segment);
  };
  auto connection = std::make_shared<Connection>(std::move(core));
  raw->owner = connection;
  std::weak_ptr<Connection> weak = connection;
  raw->register_cid = [this, weak](const ngtcp2_cid& cid, bool add) {
    if (add) {
      if (auto alive = weak.lock()) by_cid[cid_key(cid.data, cid.datalen)] = alive;
    } else {
      by_cid.erase(cid_key(cid.data, cid.datalen));
    }
  };
  raw->on_handshake = [this, weak] {
    if (auto alive = weak.lock()) surface(alive);
  };
  raw->timer = std::make_unique<asio::steady_timer>(loop.io);

  ngtcp2_cid scid{};
  scid.datalen = CID_LENGTH;
  random_bytes(scid.data, scid.datalen);
  ngtcp2_settings settings;
  fill_settings(options.settings, settings);
  ngtcp2_transport_params params;
  fill_params(options.settings, params);
  params.original_dcid = header.dcid;
  ngtcp2_callbacks callbacks = callbacks_for(true);
  ngtcp2_path p = raw->path();
  if (ngtcp2_conn_server_new(&raw->conn, &header.scid, &scid, &p, header.version, &callbacks,
                             &settings, &params, nullptr, raw) != 0) {
    return;
  }
  ngtcp2_conn_set_tls_native_handle(raw->conn, raw->session);
  by_cid[cid_key(scid.data, scid.datalen)] = connection;
  by_cid[cid_key(header.dcid.data, header.dcid.datalen)] = connection;
  raw->feed(data, size, remote);
  if (connection->closed()) forget(*connection);  // a bad first packet is no client
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  impl_->loop.run_sync([this] {
    impl_->udp.fd = -1;  // its number may be reused once the socket is closed
    std::error_code ignored;
    impl_->socket.close(ignored);
  });
  impl_->loop.stop();
  // Connections still held elsewhere stay usable as closed ones; nothing of this server is
  // reached from them any more.
  auto detach = [](Connection& connection) {
    auto& core = connection.core();
    core.mark_closed("the server stopped");
    core.send_datagrams = [](const std::uint8_t*, std::size_t, std::size_t) {};
    core.register_cid = nullptr;
    core.on_handshake = nullptr;
  };
  for (auto& [cid, connection] : impl_->by_cid) detach(*connection);
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& connection : impl_->ready) detach(*connection);
    impl_->ready.clear();
  }
  impl_->by_cid.clear();
}

std::expected<std::unique_ptr<Server>, SetupFailure> Server::listen(ServerOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  try {
    asio::ip::udp::endpoint endpoint(asio::ip::address_v4(impl->options.address),
                                     impl->options.port);
    impl->socket.open(endpoint.protocol());
    impl->socket.bind(endpoint);
  } catch (const std::exception&) {
    return std::unexpected(SetupFailure::Socket);
  }
  impl->udp.configure(impl->socket.native_handle());
  const auto bound = impl->socket.local_endpoint();
  std::memcpy(&impl->local, bound.data(), sizeof(impl->local));
  Impl* raw = impl.get();
  impl->loop.run_sync([raw] { raw->receive_next(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return ntohs(impl_->local.sin_port); }

std::shared_ptr<Connection> Server::accept(Deadline deadline) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_until(lock, deadline, [&] { return !impl_->ready.empty(); }))
    return nullptr;
  auto connection = impl_->ready.front();
  impl_->ready.pop_front();
  return connection;
}

}  // namespace zarn::platform::quic
