#include "platform/quic/quic_ngtcp2_core.hpp"

#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <asio/post.hpp>
#include <cstring>
#include <future>

namespace zarn::platform::quic {
namespace {

// TLS 1.3 only; QUIC has no room for the middlebox compatibility records.
constexpr const char* TLS13_PRIORITY = "NORMAL:-VERS-ALL:+VERS-TLS1.3:%DISABLE_TLS13_COMPAT_MODE";

Connection::Core& core_of(void* user_data) { return *static_cast<Connection::Core*>(user_data); }

ngtcp2_conn* conn_of_ref(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<Connection::Core*>(ref->user_data)->conn;
}

std::shared_ptr<StreamState> stream_of(Connection::Core& core, std::int64_t id) {
  auto found = core.streams.find(id);
  return found == core.streams.end() ? nullptr : found->second;
}

int on_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t id, std::uint64_t,
                   const std::uint8_t* data, std::size_t size, void* user, void*) {
  auto& core = core_of(user);
  std::lock_guard lock(core.mutex);
  auto stream = stream_of(core, id);
  if (!stream) return 0;
  if (stream->read_abandoned) {
    ngtcp2_conn_extend_max_offset(conn, size);
    return 0;
  }
  stream->received.push(data, size);
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) stream->fin_received = true;
  if (!stream->readers_due) {
    stream->readers_due = true;
    core.readers_due.push_back(stream);
  }
  return 0;
}

int on_stream_open(ngtcp2_conn*, std::int64_t id, void* user) {
  auto& core = core_of(user);
  std::lock_guard lock(core.mutex);
  auto stream = std::make_shared<StreamState>();
  stream->id = id;
  core.streams[id] = stream;
  core.incoming.push_back(stream);
  core.changed.notify_all();
  return 0;
}

int on_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t size, void* user,
             void*) {
  auto& core = core_of(user);
  std::lock_guard lock(core.mutex);
  auto stream = stream_of(core, id);
  if (!stream) return 0;
  const std::uint64_t acked_to = offset + size;
  while (!stream->unacked.empty()) {
    const Chunk& front = stream->unacked.front();
    if (front.offset + front.bytes.size() > acked_to) break;
    if (!stream->send_abandoned) core.buffered -= front.bytes.size();
    stream->unacked.pop_front();
  }
  core.room_due = true;
  return 0;
}

void release_unacked(Connection::Core& core, StreamState& stream) {
  if (!stream.send_abandoned) {
    for (const Chunk& chunk : stream.unacked) core.buffered -= chunk.bytes.size();
    for (const Chunk& chunk : stream.unsent) core.buffered -= chunk.bytes.size();
  }
  stream.unacked.clear();
  stream.unsent.clear();
}

int on_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* user,
                    void*) {
  auto& core = core_of(user);
  std::lock_guard lock(core.mutex);
  auto stream = stream_of(core, id);
  if (!stream) return 0;
  stream->closed = true;
  if (!stream->fin_received) stream->reset_received = true;
  release_unacked(core, *stream);
  if (!stream->fin_sent) stream->send_refused = stream->send_abandoned = true;
  core.room_due = true;
  if (!stream->readers_due) {
    stream->readers_due = true;
    core.readers_due.push_back(stream);
  }
  stream->readable.notify_all();
  core.streams.erase(id);
  core.room.notify_all();
  core.changed.notify_all();
  return 0;
}

int on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t, void* user,
                    void*) {
  auto& core = core_of(user);
  std::lock_guard lock(core.mutex);
  if (auto stream = stream_of(core, id)) {
    stream->reset_received = true;
    stream->readable.notify_all();
    if (!stream->readers_due) {
      stream->readers_due = true;
      core.readers_due.push_back(stream);
    }
  }
  core.changed.notify_all();
  return 0;
}

// More credit for one stream: its relay may take more of its game's bytes.
int on_stream_credit(ngtcp2_conn*, std::int64_t id, std::uint64_t, void* user, void*) {
  auto& core = core_of(user);
  std::lock_guard lock(core.mutex);
  if (auto stream = stream_of(core, id); stream && stream->relay != nullptr) {
    if (!stream->readers_due) {
      stream->readers_due = true;
      core.readers_due.push_back(stream);
    }
  }
  return 0;
}

// A client waits for the confirmation: only then does the server hold the handshake as done,
// so an application close reaches it with its own code and reason.
int on_handshake_completed(ngtcp2_conn*, void* user) {
  auto& core = core_of(user);
  if (!core.server) return 0;
  {
    std::lock_guard lock(core.mutex);
    core.handshake_done = true;
    core.changed.notify_all();
  }
  if (core.on_handshake) core.on_handshake();
  return 0;
}

int on_handshake_confirmed(ngtcp2_conn*, void* user) {
  auto& core = core_of(user);
  if (core.server) return 0;
  std::lock_guard lock(core.mutex);
  core.handshake_done = true;
  core.changed.notify_all();
  return 0;
}

int on_streams_extended(ngtcp2_conn*, std::uint64_t, void* user) {
  auto& core = core_of(user);
  std::lock_guard lock(core.mutex);
  core.streams_due = true;
  core.changed.notify_all();
  return 0;
}

void on_rand(std::uint8_t* out, std::size_t size, const ngtcp2_rand_ctx*) {
  random_bytes(out, size);
}

int on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size, void* user) {
  random_bytes(cid->data, size);
  cid->datalen = size;
  random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  auto& core = core_of(user);
  if (core.register_cid) core.register_cid(*cid, true);
  return 0;
}

int on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
  auto& core = core_of(user);
  if (core.register_cid) core.register_cid(*cid, false);
  return 0;
}

// The peer's certificate goes to our check; its error text becomes the handshake's failure.
// Without a check nothing vouches for the server, so the handshake fails.
int verify_peer(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  auto& core = *static_cast<Connection::Core*>(ref->user_data);
  std::expected<void, std::string> verdict =
      std::unexpected("no server certificate check was installed");
  if (core.check_certificate) {
    unsigned int count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    std::span<const std::uint8_t> der;
    if (chain != nullptr && count > 0) der = {chain[0].data, chain[0].size};
    verdict = core.check_certificate(der);
  }
  if (verdict) return 0;
  std::lock_guard lock(core.mutex);
  core.failure = verdict.error();
  return -1;
}

}  // namespace

void Loop::stop() {
  stopped = true;
  guard.reset();
  io.stop();
  if (!thread.joinable()) return;
  if (on_loop()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void Loop::run_sync(const std::function<void()>& work) {
  if (on_loop() || stopped) return work();
  std::promise<void> done;
  asio::post(io, [&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

std::uint64_t now_ts() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  if (gnutls_rnd(GNUTLS_RND_RANDOM, out, size) != 0) std::abort();
}

ngtcp2_callbacks callbacks_for(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    cb.stream_open = on_stream_open;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = on_rand;
  cb.get_new_connection_id = on_new_cid;
  cb.remove_connection_id = on_remove_cid;
  cb.handshake_completed = on_handshake_completed;
  cb.handshake_confirmed = on_handshake_confirmed;
  cb.recv_stream_data = on_stream_data;
  cb.acked_stream_data_offset = on_acked;
  cb.stream_close = on_stream_close;
  cb.stream_reset = on_stream_reset;
  cb.extend_max_stream_data = on_stream_credit;
  cb.extend_max_local_streams_bidi = on_streams_extended;
  return cb;
}

void fill_settings(const Settings& settings, ngtcp2_settings& out) {
  ngtcp2_settings_default(&out);
  out.initial_ts = now_ts();
  out.handshake_timeout = static_cast<ngtcp2_duration>(settings.handshake_timeout.count());
  out.max_stream_window = settings.stream_window;
  out.max_window = settings.connection_window;
}

void fill_params(const Settings& settings, ngtcp2_transport_params& out) {
  ngtcp2_transport_params_default(&out);
  out.initial_max_stream_data_bidi_local = settings.stream_window;
  out.initial_max_stream_data_bidi_remote = settings.stream_window;
  out.initial_max_stream_data_uni = settings.stream_window;
  out.initial_max_data = settings.connection_window;
  out.initial_max_streams_bidi = settings.peer_bidi_streams;
  out.initial_max_streams_uni = 0;
  out.max_idle_timeout = static_cast<ngtcp2_duration>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(settings.idle_timeout).count());
  out.max_datagram_frame_size = 0;
}

std::expected<void, SetupFailure> setup_tls(Connection::Core& core, bool server,
                                            const std::string& certificate_pem,
                                            const std::string& key_pem) {
  const unsigned flags = (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_ENABLE_EARLY_DATA |
                         GNUTLS_NO_END_OF_EARLY_DATA;
  if (gnutls_init(&core.session, flags) != 0) return std::unexpected(SetupFailure::TlsVersion);
  if (gnutls_priority_init(&core.priority, TLS13_PRIORITY, nullptr) != 0 ||
      gnutls_priority_set(core.session, core.priority) != 0) {
    return std::unexpected(SetupFailure::TlsVersion);
  }
  const int configured = server ? ngtcp2_crypto_gnutls_configure_server_session(core.session)
                                : ngtcp2_crypto_gnutls_configure_client_session(core.session);
  if (configured != 0) return std::unexpected(SetupFailure::TlsQuic);
  if (gnutls_certificate_allocate_credentials(&core.credentials) != 0) {
    return std::unexpected(SetupFailure::TlsQuic);
  }
  if (server) {
    const gnutls_datum_t cert{
        reinterpret_cast<unsigned char*>(const_cast<char*>(certificate_pem.data())),
        static_cast<unsigned>(certificate_pem.size())};
    const gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(key_pem.data())),
                             static_cast<unsigned>(key_pem.size())};
    if (gnutls_certificate_set_x509_key_mem(core.credentials, &cert, &key, GNUTLS_X509_FMT_PEM) !=
        0) {
      return std::unexpected(SetupFailure::TlsQuic);
    }
  } else {
    gnutls_certificate_set_verify_function(core.credentials, verify_peer);
  }
  if (gnutls_credentials_set(core.session, GNUTLS_CRD_CERTIFICATE, core.credentials) != 0) {
    return std::unexpected(SetupFailure::TlsQuic);
  }
  const gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(core.alpn.data()),
                            static_cast<unsigned>(core.alpn.size())};
  if (gnutls_alpn_set_protocols(core.session, &alpn, 1, GNUTLS_ALPN_MANDATORY) != 0) {
    return std::unexpected(SetupFailure::TlsQuic);
  }
  core.ref.get_conn = conn_of_ref;
  core.ref.user_data = &core;
  gnutls_session_set_ptr(core.session, &core.ref);
  return {};
}

Connection::Core::~Core() {
  if (conn != nullptr) ngtcp2_conn_del(conn);
  if (session != nullptr) gnutls_deinit(session);
  if (credentials != nullptr) gnutls_certificate_free_credentials(credentials);
  if (priority != nullptr) gnutls_priority_deinit(priority);
}

ngtcp2_path Connection::Core::path() {
  ngtcp2_path p{};
  p.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&local);
  p.local.addrlen = sizeof(local);
  p.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&remote);
  p.remote.addrlen = sizeof(remote);
  return p;
}

// A connection dropped meanwhile drops the work with it.
void Connection::Core::post(std::function<void()> work) {
  asio::post(loop->io, [owner = owner, work = std::move(work)] {
    if (auto alive = owner.lock()) work();
  });
}

// Readers only count what they took; one task on the loop hands all of it back, so a reader
// taking small pieces costs the loop one wake-up per batch rather than one per piece.
void Connection::Core::extend_credit(const std::shared_ptr<StreamState>& stream,
                                     std::size_t consumed) {
  if (consumed == 0) return;
  if (stream->uncredited == 0) credit_due.push_back(stream);
  stream->uncredited += consumed;
  if (credit_posted) return;
  credit_posted = true;
  post([this] { send_credit(); });
}

void Connection::Core::send_credit() {
  std::vector<std::pair<std::int64_t, std::uint64_t>> due;
  {
    std::lock_guard lock(mutex);
    credit_posted = false;
    for (auto& stream : credit_due) {
      due.emplace_back(stream->id, stream->uncredited);
      stream->uncredited = 0;
    }
    credit_due.clear();
  }
  if (conn == nullptr) return;
  for (auto [id, consumed] : due) {
    ngtcp2_conn_extend_max_stream_offset(conn, id, consumed);
    ngtcp2_conn_extend_max_offset(conn, consumed);
  }
  flush();
}

void ByteQueue::push(const std::uint8_t* data, std::size_t n) {
  if (n == 0) return;
  if (size_ + n > ring_.size()) {
    const std::size_t kept = size_;
    std::vector<std::uint8_t> grown(std::max<std::size_t>({kept + n, ring_.size() * 2, 4096}));
    pop(std::span(grown).first(kept));
    ring_.swap(grown);
    head_ = 0;
    size_ = kept;
  }
  const std::size_t tail = (head_ + size_) % ring_.size();
  const std::size_t first = std::min(n, ring_.size() - tail);
  std::memcpy(ring_.data() + tail, data, first);
  std::memcpy(ring_.data(), data + first, n - first);
  size_ += n;
}

std::size_t ByteQueue::pop(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), size_);
  if (n == 0) return 0;
  const std::size_t first = std::min(n, ring_.size() - head_);
  std::memcpy(out.data(), ring_.data() + head_, first);
  std::memcpy(out.data() + first, ring_.data(), n - first);
  head_ = (head_ + n) % ring_.size();
  size_ -= n;
  return n;
}

void Connection::Core::post_flush() {
  if (flush_posted.exchange(true)) return;
  post([this] {
    flush_posted = false;
    flush();
  });
}

void Connection::Core::mark_closed(std::string why) {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex);
    if (is_closed) return;
    is_closed = true;
    if (failure.empty()) failure = std::move(why);
    callbacks.swap(closed_callbacks);
    wake_everyone();
  }
  if (timer) timer->cancel();
  for (auto& callback : callbacks) callback();
  if (loop != nullptr && loop->on_loop()) end_all_relays();
}

void Connection::Core::feed(const std::uint8_t* data, std::size_t size, const sockaddr_in& from) {
  read_datagram(data, size, from);
  after_reads();
}

// Waiters hear of the whole batch at once; the flush answers it (acknowledgements, credit,
// data the batch made room for) in as few datagrams as it takes.
void Connection::Core::after_reads() {
  std::vector<std::shared_ptr<StreamState>> due;
  bool room_freed = false;
  bool streams_allowed = false;
  {
    std::lock_guard lock(mutex);
    for (auto& stream : readers_due) {
      stream->readers_due = false;
      stream->readable.notify_all();
    }
    due.swap(readers_due);
    if (room_due) room.notify_all();
    room_freed = std::exchange(room_due, false);
    streams_allowed = std::exchange(streams_due, false);
  }
  if (!relays.empty() || !relays_waiting.empty()) wake_relays(due, room_freed, streams_allowed);
  flush();
}

void Connection::Core::wake_everyone() {
  for (auto& [id, stream] : streams) stream->readable.notify_all();
  room.notify_all();
  changed.notify_all();
}

void Connection::Core::read_datagram(const std::uint8_t* data, std::size_t size,
                                     const sockaddr_in& from) {
  if (conn == nullptr || stalled) return;
  {
    std::lock_guard lock(mutex);
    if (is_closed) return;
  }
  remote = from;
  ngtcp2_path p = path();
  ngtcp2_pkt_info info{};
  const int rv = ngtcp2_conn_read_pkt(conn, &p, &info, data, size, now_ts());
  if (rv == NGTCP2_ERR_DRAINING || rv == NGTCP2_ERR_CLOSING) {
    ngtcp2_connection_close_error error{};
    ngtcp2_conn_get_connection_close_error(conn, &error);
    {
      std::lock_guard lock(mutex);
      peer_close = CloseReason{
          error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION, error.error_code,
          std::string(reinterpret_cast<const char*>(error.reason), error.reasonlen)};
    }
    mark_closed("the peer closed the connection");
    return;
  }
  if (rv != 0) return fail(rv);
}

void Connection::Core::fail(int liberr) {
  std::string why = ngtcp2_strerror(liberr);
  {
    std::lock_guard lock(mutex);
    if (!failure.empty()) why = failure + ": " + why;
    failure = why;
    handshake_timed_out = liberr == NGTCP2_ERR_HANDSHAKE_TIMEOUT;
  }
  ngtcp2_connection_close_error error{};
  ngtcp2_connection_close_error_set_transport_error_liberr(&error, liberr, nullptr, 0);
  std::array<std::uint8_t, MAX_PACKET> packet{};
  ngtcp2_path p = path();
  ngtcp2_pkt_info info{};
  auto n = ngtcp2_conn_write_connection_close(conn, &p, &info, packet.data(), packet.size(), &error,
                                              now_ts());
  if (n > 0 && !stalled) send_one(packet.data(), static_cast<std::size_t>(n));
  mark_closed(why);
}

void Connection::Core::close_with(std::uint64_t code, std::string_view reason) {
  {
    std::lock_guard lock(mutex);
    if (is_closed) return;
  }
  ngtcp2_connection_close_error error{};
  ngtcp2_connection_close_error_set_application_error(
      &error, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
  std::array<std::uint8_t, MAX_PACKET> packet{};
  ngtcp2_path p = path();
  ngtcp2_pkt_info info{};
  auto n = ngtcp2_conn_write_connection_close(conn, &p, &info, packet.data(), packet.size(), &error,
                                              now_ts());
  if (n > 0 && !stalled) send_one(packet.data(), static_cast<std::size_t>(n));
  mark_closed("closed locally");
}

void Connection::Core::arm_timer() {
  if (!timer || conn == nullptr) return;
  const std::uint64_t expiry = ngtcp2_conn_get_expiry(conn);
  const std::uint64_t now = now_ts();
  // Already due: handled once the loop's queued work has run, without setting a timer, which
  // costs a system call when it is set and another when it fires.
  if (expiry <= now) {
    if (!expiry_posted) {
      expiry_posted = true;
      post([this] {
        expiry_posted = false;
        on_expiry();
      });
    }
    return;
  }
  // A timer already set to fire no later stays as it is: firing early only costs a look at
  // the expiry, while re-arming costs a system call on every flush.
  if (timer_at <= expiry) return;
  const auto wait = std::min<std::chrono::nanoseconds>(std::chrono::nanoseconds(expiry - now),
                                                       std::chrono::hours(1));
  timer_at = now + static_cast<std::uint64_t>(wait.count());
  timer->expires_after(wait);
  timer->async_wait([this](const std::error_code& ec) {
    if (ec) return;
    timer_at = UINT64_MAX;
    on_expiry();
  });
}

void Connection::Core::on_expiry() {
  if (conn == nullptr) return;
  {
    std::lock_guard lock(mutex);
    if (is_closed) return;
  }
  const int rv = ngtcp2_conn_handle_expiry(conn, now_ts());
  if (rv == NGTCP2_ERR_IDLE_CLOSE) return mark_closed("the connection timed out idle");
  if (rv != 0) return fail(rv);
  flush();
}

}  // namespace zarn::platform::quic
