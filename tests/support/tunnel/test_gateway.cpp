#include "tunnel/test_gateway.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/tcp_socket.hpp"

namespace zarn::test {
namespace {

namespace quic = platform::quic;
namespace proto = tunnel::protocol;
using namespace std::chrono_literals;

quic::Deadline in(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }

std::optional<proto::Bytes> read_frame(quic::Stream& stream, std::size_t limit) {
  proto::Bytes prefix(4);
  if (stream.read_exact(prefix, in(10000ms)) != quic::IoOutcome::Complete) return std::nullopt;
  const std::uint32_t length = proto::frame_length(prefix);
  if (length == 0 || length > limit) return std::nullopt;
  proto::Bytes payload(length);
  if (stream.read_exact(payload, in(10000ms)) != quic::IoOutcome::Complete) return std::nullopt;
  return payload;
}

template <std::size_t N>
bool take(proto::MessageReader& reader, std::array<std::uint8_t, N>& out) {
  auto bytes = reader.take(N);
  if (!bytes) return false;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

std::optional<proto::ControlMessage> decode_control(proto::ByteView payload) {
  proto::MessageReader reader(payload);
  if (!proto::read_message_header(reader, proto::CONTROL_MESSAGE_MAGIC)) return std::nullopt;
  proto::ControlMessage m;
  if (!take(reader, m.client_nonce) || !take(reader, m.lease_nonce) ||
      !take(reader, m.launcher_public_key) || !take(reader, m.signature)) {
    return std::nullopt;
  }
  auto n = reader.take(1);
  auto length = reader.take(2);
  if (!n || !length) return std::nullopt;
  auto id = reader.take((*n)[0]);
  auto ticket = reader.take(static_cast<std::size_t>((*length)[0] << 8 | (*length)[1]));
  if (!id || !ticket || reader.remaining() != 0) return std::nullopt;
  m.gateway_id.assign(id->begin(), id->end());
  m.ticket.assign(ticket->begin(), ticket->end());
  return m;
}

bool signature_holds(const proto::ControlMessage& m) {
  auto transcript =
      proto::control_transcript(m.gateway_id, m.ticket, m.client_nonce, m.lease_nonce);
  if (!transcript) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, m.launcher_public_key.data(), m.launcher_public_key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = key != nullptr &&
                  EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, m.signature.data(), m.signature.size(), transcript->data(),
                                   transcript->size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

proto::Bytes ack_frame(const proto::Magic& magic, proto::Nonce16 echo, std::uint8_t status,
                       std::uint16_t reason) {
  proto::Bytes payload(magic.begin(), magic.end());
  payload.push_back(proto::PROTOCOL_VERSION);
  payload.insert(payload.end(), echo.begin(), echo.end());
  payload.push_back(status);
  payload.push_back(static_cast<std::uint8_t>(reason >> 8));
  payload.push_back(static_cast<std::uint8_t>(reason));
  return proto::encode_frame(payload);
}

}  // namespace

std::array<std::uint8_t, 32> public_key_of(const std::array<std::uint8_t, 32>& seed) {
  std::array<std::uint8_t, 32> out{};
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  std::size_t size = out.size();
  EVP_PKEY_get_raw_public_key(key, out.data(), &size);
  EVP_PKEY_free(key);
  return out;
}

TestGateway::TestGateway(GatewayLease lease, TestCertificate certificate, std::uint16_t port,
                         std::array<std::uint8_t, 4> address)
    : lease_(std::move(lease)), game_(std::make_unique<FakeGameServer>()) {
  quic::ServerOptions options;
  options.address = address;
  options.port = port;
  options.alpn = "zarn-tunnel/1";
  options.settings.peer_bidi_streams = 1000;
  options.certificate_pem = certificate.certificate_pem;
  options.key_pem = certificate.key_pem;
  auto server = quic::Server::listen(std::move(options));
  if (!server) throw std::runtime_error("the test gateway could not listen");
  server_ = std::move(*server);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestGateway::~TestGateway() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  acceptor_.join();
  std::vector<std::shared_ptr<quic::Connection>> all;
  {
    std::lock_guard lock(mutex_);
    all = connections_;
  }
  for (auto& connection : all) connection->close(0, "gateway shutdown");
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
  all.clear();
  {
    std::lock_guard lock(mutex_);
    connections_.clear();
    latest_.reset();
  }
  server_.reset();
}

void TestGateway::accept_loop() {
  while (!stopping_) {
    auto connection = server_->accept(in(100ms));
    if (!connection) continue;
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    latest_ = connection;
    changed_.notify_all();
    threads_.emplace_back([this, connection] { serve(connection); });
  }
}

void TestGateway::serve(std::shared_ptr<quic::Connection> connection) {
  std::optional<quic::Stream> control;
  while (!stopping_ && !connection->closed() && !control)
    control = connection->accept_stream(in(100ms));
  if (!control) return;
  const bool accepted = authenticate(*control);
  if (!accepted) {
    connection->wait_closed(in(10000ms));
    return;
  }
  ++authenticated_;
  while (!stopping_ && !connection->closed()) {
    auto stream = connection->accept_stream(in(100ms));
    if (!stream) continue;
    std::lock_guard lock(mutex_);
    threads_.emplace_back(
        [this, connection, s = std::move(*stream)]() mutable { relay(connection, std::move(s)); });
  }
}

void TestGateway::expect_launcher_key(const std::array<std::uint8_t, 32>& public_key) {
  std::lock_guard lock(mutex_);
  launcher_key_ = public_key;
}

bool TestGateway::authenticate(quic::Stream& control) {
  auto payload = read_frame(control, proto::MAX_CONTROL_PAYLOAD);
  if (!payload) return false;
  auto message = decode_control(*payload);
  if (!message) return false;
  std::array<std::uint8_t, 32> launcher_key{};
  {
    std::lock_guard lock(mutex_);
    launcher_key = launcher_key_ ? *launcher_key_ : public_key_of(lease_.launcher_seed);
  }
  const bool valid = message->gateway_id == lease_.gateway_id &&
                     std::string(message->ticket.begin(), message->ticket.end()) == lease_.ticket &&
                     message->lease_nonce == lease_.lease_nonce &&
                     message->launcher_public_key == launcher_key && signature_holds(*message);
  proto::Nonce16 echo = message->client_nonce;
  proto::Bytes answer;
  switch (auth_fault_.load()) {
    case AuthFault::Silent:
      return false;
    case AuthFault::Refuse:
      answer = ack_frame(proto::CONTROL_ACK_MAGIC, echo, 1, 3);
      break;
    case AuthFault::WrongEcho:
      echo[0] ^= 0xFF;
      answer = ack_frame(proto::CONTROL_ACK_MAGIC, echo, 0, 0);
      break;
    case AuthFault::OversizedAck:
      answer = proto::encode_frame(proto::Bytes(100, 0x5A));
      break;
    case AuthFault::HugeLength:
      answer = {0x00, 0x00, 0x0B, 0xB8};
      break;
    case AuthFault::None:
      answer = valid ? ack_frame(proto::CONTROL_ACK_MAGIC, echo, 0, 0)
                     : ack_frame(proto::CONTROL_ACK_MAGIC, echo, 1, 1);
      break;
  }
  control.write_all(answer, in(5000ms));
  control.finish();
  return valid && auth_fault_.load() == AuthFault::None;
}

void TestGateway::relay(const std::shared_ptr<quic::Connection>& connection, quic::Stream stream) {
  ++relays_;
  struct Count {
    std::atomic<std::size_t>* relays;
    ~Count() {
      if (relays != nullptr) --*relays;
    }
  } count{&relays_};
  auto payload = read_frame(stream, proto::MAX_ACK_PAYLOAD);
  if (!payload || payload->size() != proto::STREAM_HEADER_SIZE) return;
  proto::MessageReader reader(*payload);
  proto::Nonce16 nonce{};
  if (!proto::read_message_header(reader, proto::STREAM_HEADER_MAGIC) || !take(reader, nonce))
    return;
  auto port_bytes = reader.take(2);
  const auto port = static_cast<std::uint16_t>((*port_bytes)[0] << 8 | (*port_bytes)[1]);
  {
    std::lock_guard lock(mutex_);
    ports_.push_back(port);
  }
  const StreamFault fault = stream_fault_.load();
  if (fault == StreamFault::Silent) {
    std::array<std::uint8_t, 64> sink{};
    while (stream.read_some(sink).value_or(0) > 0) {
    }
    return;
  }
  if (fault == StreamFault::StopSending || fault == StreamFault::StopThenDownload ||
      fault == StreamFault::ResetSending || fault == StreamFault::SlowReader ||
      fault == StreamFault::Unread) {
    if (stream.write_all(ack_frame(proto::STREAM_ACK_MAGIC, nonce, 0, 0), in(5000ms)) ==
        quic::IoOutcome::Complete) {
      hold(fault, stream);
    }
    return;
  }
  if (fault == StreamFault::WrongEcho) nonce[15] ^= 1;
  auto game = platform::TcpConnection::connect({127, 0, 0, 1}, game_->port());
  const std::uint8_t status = fault == StreamFault::Refuse || !game ? 1 : 0;
  if (stream.write_all(ack_frame(proto::STREAM_ACK_MAGIC, nonce, status, status), in(5000ms)) !=
          quic::IoOutcome::Complete ||
      status != 0 || !game) {
    return;
  }
  if (fault == StreamFault::ResetAfterHello || fault == StreamFault::ResetWithHello) {
    std::array<std::uint8_t, 15> hello{};
    std::size_t got = 0;
    while (got < hello.size()) {
      auto n = game->read_some(std::span(hello).subspan(got));
      if (!n || *n == 0) break;
      got += *n;
    }
    stream.write_all(std::span(hello).first(got), in(5000ms));
    if (fault == StreamFault::ResetAfterHello) std::this_thread::sleep_for(100ms);
    stream.reset(7);
    return;
  }
  // The game's bytes are relayed on the connection's own loop, as the launcher relays them.
  quic::Splice splice;
  splice.tcp_fd = game->release();
  splice.done = [relays = &relays_] { --*relays; };
  count.relays = nullptr;
  connection->splice(std::move(stream), std::move(splice));
}

// Until released or stopping; false when stopping.
bool TestGateway::held() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return released_ || stopping_; });
  return !stopping_;
}

void TestGateway::release_held_streams() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void TestGateway::hold(StreamFault fault, quic::Stream& stream) {
  if (stream.write_all(FakeGameServer::hello(), in(5000ms)) != quic::IoOutcome::Complete) return;
  if (fault == StreamFault::Unread) {
    held();
    return;
  }
  std::vector<std::uint8_t> buffer(fault == StreamFault::SlowReader ? 4096 : 65536);
  std::vector<std::uint8_t> upload;
  std::size_t got = 0;
  for (;;) {
    auto n = stream.read_some(buffer);
    if (!n || *n == 0) break;
    got += *n;
    if (fault == StreamFault::StopSending && got >= 65536) {
      stream.stop_reading(9);
      ++faults_struck_;
      if (!held()) return;
      const std::vector<std::uint8_t> bye = {'b', 'y', 'e'};
      stream.write_all(bye, in(5000ms));
      stream.finish();
      return;
    }
    if (fault == StreamFault::StopThenDownload && got >= 65536) {
      stream.stop_reading(9);
      ++faults_struck_;
      stream.write_all(download_after_stop(), in(60000ms));
      stream.finish();
      return;
    }
    if (fault == StreamFault::ResetSending) {
      if (upload.empty()) {
        stream.reset_sending(9);
        ++faults_struck_;
      }
      upload.insert(upload.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    if (fault == StreamFault::SlowReader) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 20ms, [&] { return released_ || stopping_; });
    }
  }
  if (fault == StreamFault::SlowReader) stream.finish();
  if (fault != StreamFault::ResetSending) return;
  std::lock_guard lock(mutex_);
  kept_upload_ = std::move(upload);
  changed_.notify_all();
}

std::vector<std::uint8_t> TestGateway::download_after_stop() {
  std::vector<std::uint8_t> bytes(4 * 1024 * 1024);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> TestGateway::kept_upload(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return kept_upload_.has_value(); });
  return kept_upload_;
}

std::shared_ptr<quic::Connection> TestGateway::latest(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return latest_ != nullptr; });
  return latest_;
}

std::optional<quic::CloseReason> TestGateway::launcher_close(std::chrono::milliseconds wait) {
  std::shared_ptr<quic::Connection> connection;
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return connections_.size() > closes_taken_; });
    if (connections_.size() > closes_taken_) connection = connections_[closes_taken_++];
  }
  if (!connection || !connection->wait_closed(in(wait))) return std::nullopt;
  return connection->peer_close();
}

std::vector<std::uint16_t> TestGateway::ports_seen() {
  std::lock_guard lock(mutex_);
  return ports_;
}

}  // namespace zarn::test
