#include <algorithm>

#include "common/clock.hpp"
#include "platform/crypto/tunnel_crypto.hpp"
#include "tunnel/protocol/messages.hpp"
#include "tunnel/quic/quic_supervisor.hpp"
#include "tunnel/quic/quic_transport.hpp"
#include "tunnel/quic/timed_stream.hpp"
#include "tunnel/quic/tunnel_frame.hpp"

namespace zarn::tunnel {
namespace {

namespace quic = platform::quic;
namespace proto = protocol;
using namespace tunnel_code;

constexpr std::uint64_t AUTH_FAILED_CODE = 256;
constexpr std::string_view AUTH_FAILED = "authentication failed";
constexpr std::string_view BIND_FAILED = "local bind failed";
constexpr std::string_view LOST_BEFORE_READY = "connection lost before ready";
constexpr int LISTEN_BACKLOG = 1024;

using Failure = std::unexpected<TunnelError>;

Failure refuse(std::uint8_t code, std::string_view message) {
  return std::unexpected(new_tunnel_error(code, message));
}

template <std::size_t N>
std::array<std::uint8_t, N> array_of(std::string_view bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

proto::ByteView view_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The signed control message, framed; every ticket copy but the frame is wiped here.
std::expected<proto::Bytes, TunnelError> control_frame(const QuicTunnelPlan& plan,
                                                       const proto::Nonce16& client_nonce) {
  const std::string_view proof = plan.launcher_proof->reveal();
  auto key = platform::Ed25519Key::from_seed(
      std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(proof.data()), 32));
  if (!key) return refuse(PROTOCOL, "QUIC authentication request was invalid");
  proto::ControlMessage message;
  message.gateway_id = plan.gateway_id;
  const proto::ByteView ticket = view_of(plan.ticket.reveal());
  message.ticket.assign(ticket.begin(), ticket.end());
  message.client_nonce = client_nonce;
  message.lease_nonce = array_of<32>(plan.lease_nonce.reveal());
  message.launcher_public_key = key->public_key();
  auto transcript = proto::control_transcript(message.gateway_id, message.ticket, client_nonce,
                                              message.lease_nonce);
  std::optional<std::array<std::uint8_t, 64>> signature;
  if (transcript) signature = key->sign(*transcript);
  std::expected<proto::Bytes, proto::ProtocolError> payload =
      std::unexpected(proto::ProtocolError{proto::ProtocolErrorKind::InvalidField});
  if (signature) {
    message.signature = *signature;
    payload = proto::encode_control_message(message);
  }
  wipe_bytes(message.ticket.data(), message.ticket.size());
  wipe_bytes(message.lease_nonce.data(), message.lease_nonce.size());
  if (!payload) return refuse(PROTOCOL, "QUIC authentication request was invalid");
  proto::Bytes frame = proto::encode_frame(*payload);
  wipe_bytes(payload->data(), payload->size());
  return frame;
}

std::expected<void, TunnelError> send_control(quic::Stream& stream, const QuicTunnelPlan& plan,
                                              const proto::Nonce16& client_nonce) {
  proto::Bytes frame = ZARN_TRY(control_frame(plan, client_nonce));
  const quic::IoOutcome written = stream.write_all(frame, deadline_after(plan.auth_timeout));
  wipe_bytes(frame.data(), frame.size());
  if (written == quic::IoOutcome::TimedOut)
    return refuse(NETWORK, "QUIC authentication write timed out");
  if (written != quic::IoOutcome::Complete)
    return refuse(NETWORK, "QUIC authentication write failed");
  if (!stream.finish()) return refuse(NETWORK, "QUIC authentication stream could not be finalized");
  return {};
}

std::expected<void, TunnelError> await_control_ack(quic::Stream& stream, const QuicTunnelPlan& plan,
                                                   const proto::Nonce16& client_nonce) {
  TimedSource source(stream, deadline_after(plan.auth_timeout));
  auto frame = read_tunnel_frame(source, proto::MAX_CONTROL_PAYLOAD);
  if (!frame) {
    if (auto* error = std::get_if<TunnelError>(&frame.error())) return std::unexpected(*error);
    return refuse(AUTHENTICATION, "QUIC gateway authentication timed out");
  }
  auto payload = proto::decode_frame(*frame);
  auto ack = payload ? proto::decode_control_ack(*payload)
                     : std::expected<proto::ControlAck, proto::ProtocolError>(
                           std::unexpected(payload.error()));
  if (!ack) return refuse(PROTOCOL, "QUIC gateway sent an invalid authentication response");
  if (ack->echo != client_nonce || ack->status != 0) {
    return refuse(AUTHENTICATION, "QUIC tunnel authentication was rejected; log in again");
  }
  return {};
}

std::expected<void, TunnelError> authenticate(quic::Connection& connection,
                                              const QuicTunnelPlan& plan) {
  auto stream = connection.open_stream(deadline_after(plan.stream_open_timeout));
  if (!stream) {
    if (connection.closed()) return refuse(NETWORK, "QUIC authentication stream failed");
    return refuse(NETWORK, "QUIC authentication stream timed out");
  }
  proto::Nonce16 client_nonce{};
  if (!platform::secure_random(client_nonce)) {
    return refuse(PROTOCOL, "QUIC authentication request was invalid");
  }
  ZARN_TRY_VOID(send_control(*stream, plan, client_nonce));
  return await_control_ack(*stream, plan, client_nonce);
}

std::expected<std::shared_ptr<quic::Connection>, TunnelError> connect_gateway(
    const QuicTunnelPlan& plan) {
  quic::ClientOptions options;
  options.remote = plan.gateway_ip;
  options.port = plan.gateway_port;
  options.alpn = std::string(TUNNEL_ALPN);
  options.settings.idle_timeout =
      std::chrono::duration_cast<std::chrono::milliseconds>(plan.idle_timeout);
  options.settings.keep_alive = plan.keep_alive_interval;
  options.settings.handshake_timeout = plan.handshake_timeout;
  auto provider = std::make_shared<TlsProvider>(TlsProvider{"gnutls", {}});
  auto verifier = std::make_shared<PinnedSpkiVerifier>(plan.spki_pins, provider);
  options.check_certificate = [verifier](std::span<const std::uint8_t> der) {
    return verifier->verify_server_cert(der, {}, {}, {}, clock().unix_seconds());
  };
  auto connection = quic::Connection::connect(std::move(options));
  if (!connection) {
    switch (connection.error()) {
      case quic::SetupFailure::TlsVersion:
        return refuse(REFUSED_LOCALLY, "TLS 1.3 configuration failed");
      case quic::SetupFailure::TlsQuic:
        return refuse(REFUSED_LOCALLY, "QUIC TLS configuration failed");
      case quic::SetupFailure::IdleTimeout:
        return refuse(REFUSED_LOCALLY, "Idle timeout was invalid");
      case quic::SetupFailure::Socket:
        return refuse(NETWORK, "Could not create the QUIC client socket");
      case quic::SetupFailure::Start:
        break;
    }
    return refuse(NETWORK, "QUIC gateway connection could not be started");
  }
  return *connection;
}

std::expected<void, TunnelError> await_handshake(quic::Connection& connection,
                                                 const QuicTunnelPlan& plan) {
  switch (connection.wait_handshake(deadline_after(plan.handshake_timeout))) {
    case quic::HandshakeResult::Done:
      return {};
    case quic::HandshakeResult::TimedOut:
      return refuse(NETWORK, "QUIC gateway handshake timed out");
    case quic::HandshakeResult::Failed:
      break;
  }
  if (connection.failure_text().find(PIN_MISMATCH) != std::string::npos) {
    return refuse(GATEWAY_IDENTITY, "QUIC gateway identity verification failed");
  }
  return refuse(NETWORK, "QUIC gateway handshake failed");
}

using Listeners = std::vector<std::pair<platform::TcpListener, std::uint16_t>>;

std::expected<Listeners, TunnelError> bind_listeners() {
  Listeners bound;
  for (std::uint16_t port : proto::GAME_PORTS) {
    auto listener = platform::TcpListener::bind_loopback(port, LISTEN_BACKLOG);
    if (!listener) {
      switch (listener.error()) {
        case platform::BindFailure::Bind:
          return refuse(LOCAL_LISTENER,
                        "Could not reserve local tunnel port " + std::to_string(port));
        case platform::BindFailure::LocalAddress:
          return refuse(LOCAL_LISTENER, "Could not verify a local tunnel listener");
        case platform::BindFailure::WrongAddress:
          break;
      }
      return refuse(LOCAL_LISTENER,
                    "Tunnel listener did not bind to the required loopback address");
    }
    bound.emplace_back(std::move(*listener), port);
  }
  return bound;
}

transport_state::Ready ready_state() {
  transport_state::Ready ready{TransportKind::Quic, {}};
  for (std::size_t i = 0; i < proto::GAME_PORTS.size(); ++i) {
    ready.endpoints[i] = TunnelEndpoint{{127, 0, 0, 1}, proto::GAME_PORTS[i]};
  }
  return ready;
}

// Steps after the plan is taken; the caller records any failure in the shared state.
std::expected<void, TunnelError> run_start(QuicTransport& transport, const QuicTunnelPlan& plan) {
  ZARN_TRY_VOID(validate_quic_plan(plan));
  std::shared_ptr<quic::Connection> connection = ZARN_TRY(connect_gateway(plan));
  ZARN_TRY_VOID(await_handshake(*connection, plan));
  if (auto authenticated = authenticate(*connection, plan); !authenticated) {
    connection->close(AUTH_FAILED_CODE, AUTH_FAILED);
    return std::unexpected(authenticated.error());
  }
  auto listeners = bind_listeners();
  if (!listeners) {
    connection->close(LOCAL_CLOSE_CODE, BIND_FAILED);
    return std::unexpected(listeners.error());
  }
  if (connection->closed()) {
    connection->close(LOCAL_CLOSE_CODE, LOST_BEFORE_READY);
    return refuse(CONNECTION_LOST, "QUIC connection closed before the tunnel became ready");
  }
  store_quic_state(transport.state_, ready_state());
  auto stop = std::make_shared<StopSignal>();
  SupervisorArgs args{connection,       std::move(*listeners),       stop,
                      transport.state_, plan.max_tunnel_connections, plan.stream_open_timeout};
  auto supervisor = supervise_quic_tunnel(std::move(args));
  transport.handle_ =
      QuicTunnelHandle{std::move(connection), std::move(stop), std::move(supervisor)};
  return {};
}

}  // namespace

std::expected<void, TunnelError> start_quic_transport(QuicTransport& transport) {
  const bool connecting =
      std::holds_alternative<transport_state::Connecting>(read_quic_state(transport.state_));
  if (transport.handle_ || connecting)
    return refuse(REFUSED_LOCALLY, "QUIC transport is already active");
  store_quic_state(transport.state_, transport_state::Connecting{TransportKind::Quic});
  std::optional<QuicTunnelPlan> plan = std::exchange(transport.plan_, std::nullopt);
  auto started = plan ? run_start(transport, *plan)
                      : refuse(REFUSED_LOCALLY, "QUIC ticket was already consumed; log in again");
  plan.reset();  // its secrets are wiped with it
  if (!started) {
    store_quic_state(transport.state_,
                     transport_state::Failed{started.error().code(), TransportKind::Quic, false,
                                             started.error().message()});
  }
  return started;
}

}  // namespace zarn::tunnel
