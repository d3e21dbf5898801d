#include "tunnel/quic/quic_pump.hpp"

#include <array>
#include <thread>

#include "platform/tunnel_crypto.hpp"
#include "tunnel/protocol/messages.hpp"
#include "tunnel/quic/timed_stream.hpp"
#include "tunnel/quic/tunnel_frame.hpp"

namespace zarn::tunnel {
namespace {

namespace quic = platform::quic;
namespace proto = protocol;

constexpr std::size_t RELAY_BUFFER = 8192;
// Relayed bytes have no time limit of their own; the stop signal ends every wait.
constexpr auto NO_LIMIT = std::chrono::hours(24 * 365);

// Announces the game port and waits for the gateway's acceptance.
bool announce(quic::Stream& stream, std::uint16_t port, std::chrono::nanoseconds timeout) {
  proto::Nonce16 nonce{};
  if (!platform::secure_random(nonce)) return false;
  auto header = proto::encode_stream_header({nonce, port});
  if (!header) return false;
  const proto::Bytes frame = proto::encode_frame(*header);
  if (stream.write_all(frame, deadline_after(timeout)) != quic::IoOutcome::Complete) return false;
  TimedSource source(stream, deadline_after(timeout));
  auto reply = read_tunnel_frame(source, proto::MAX_ACK_PAYLOAD);
  if (!reply) return false;
  auto payload = proto::decode_frame(*reply);
  if (!payload) return false;
  auto ack = proto::decode_stream_ack(*payload);
  return ack && ack->echo == nonce && ack->status == 0;
}

// A direction that fails takes both sides down at once, so the other direction cannot hang
// on a peer that will never hear from this one.
void abort_both(platform::TcpConnection& tcp, quic::Stream& stream) {
  stream.reset(0);
  tcp.interrupt();
}

void game_to_gateway(platform::TcpConnection& tcp, quic::Stream& stream) {
  std::array<std::uint8_t, RELAY_BUFFER> buffer{};
  for (;;) {
    auto n = tcp.read_some(buffer);
    if (!n) return abort_both(tcp, stream);
    if (*n == 0) {
      if (!stream.finish()) abort_both(tcp, stream);
      return;
    }
    if (stream.write_all(std::span(buffer).first(*n), deadline_after(NO_LIMIT)) != quic::IoOutcome::Complete) {
      return abort_both(tcp, stream);
    }
  }
}

void gateway_to_game(platform::TcpConnection& tcp, quic::Stream& stream) {
  std::array<std::uint8_t, RELAY_BUFFER> buffer{};
  for (;;) {
    auto n = stream.read_some(buffer);
    if (!n) return abort_both(tcp, stream);
    if (*n == 0) return tcp.shutdown_send();
    if (!tcp.write_all(std::span(buffer).first(*n))) return abort_both(tcp, stream);
  }
}

// What the stop signal must reach while a pump runs; emptied before the pump's objects go.
struct PumpWake {
  std::mutex mutex;
  platform::TcpConnection* tcp = nullptr;
  quic::Stream* stream = nullptr;
  void fire() {
    std::lock_guard lock(mutex);
    if (tcp != nullptr) tcp->interrupt();
    if (stream != nullptr) stream->cancel();
  }
};

}  // namespace

void TaskGroup::spawn(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(count_->mutex);
    ++count_->running;
  }
  std::thread([count = count_, task = std::move(task)]() mutable {
    task();
    task = nullptr;
    std::lock_guard lock(count->mutex);
    --count->running;
    count->changed.notify_all();
  }).detach();
}

void TaskGroup::wait_all() {
  std::unique_lock lock(count_->mutex);
  count_->changed.wait(lock, [&] { return count_->running == 0; });
}

SlotPool::Slot::~Slot() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  ++state_->free;
}

std::optional<SlotPool::Slot> SlotPool::try_take() {
  std::lock_guard lock(state_->mutex);
  if (state_->free == 0) return std::nullopt;
  --state_->free;
  return Slot(state_);
}

std::uint64_t SlotPool::free_slots() const {
  std::lock_guard lock(state_->mutex);
  return state_->free;
}

void pump_tunnel_connection(platform::TcpConnection tcp, std::uint16_t port,
                            std::shared_ptr<quic::Connection> connection,
                            std::shared_ptr<StopSignal> stop,
                            std::chrono::nanoseconds stream_open_timeout) {
  if (!proto::is_game_port(port)) return;
  auto wake = std::make_shared<PumpWake>();
  wake->tcp = &tcp;
  const std::uint64_t wake_id = stop->on_cancel([wake] { wake->fire(); });
  auto stream = connection->open_stream(deadline_after(stream_open_timeout));
  if (stream) {
    {
      std::lock_guard lock(wake->mutex);
      wake->stream = &*stream;
    }
    if (stop->cancelled()) stream->cancel();
    if (announce(*stream, port, stream_open_timeout)) {
      std::thread upward([&] { game_to_gateway(tcp, *stream); });
      gateway_to_game(tcp, *stream);
      upward.join();
    }
  }
  stop->forget(wake_id);
  std::lock_guard lock(wake->mutex);
  wake->tcp = nullptr;
  wake->stream = nullptr;
}

}  // namespace zarn::tunnel
