#include "tunnel/quic/quic_pump.hpp"

#include <thread>

#include "platform/crypto/tunnel_crypto.hpp"
#include "tunnel/protocol/messages.hpp"

namespace zarn::tunnel {
namespace {

namespace quic = platform::quic;
namespace proto = protocol;

constexpr std::size_t FRAME_PREFIX = 4;

// The gateway's acceptance, read as one frame of at most an acknowledgement's size: how many
// more bytes it needs, 0 once it accepted, nothing when it refused or sent anything else.
std::optional<std::size_t> judge_stream_ack(std::span<const std::uint8_t> got,
                                            const proto::Nonce16& nonce) {
  if (got.size() < FRAME_PREFIX) return FRAME_PREFIX - got.size();
  const std::uint32_t length = proto::frame_length(got.first(FRAME_PREFIX));
  if (length == 0 || length > proto::MAX_ACK_PAYLOAD) return std::nullopt;
  if (got.size() < FRAME_PREFIX + length) return FRAME_PREFIX + length - got.size();
  auto payload = proto::decode_frame(got);
  if (!payload) return std::nullopt;
  auto ack = proto::decode_stream_ack(*payload);
  if (!ack || ack->echo != nonce || ack->status != 0) return std::nullopt;
  return 0;
}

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
  state_->all_back.notify_all();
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

void SlotPool::wait_all_back() {
  std::unique_lock lock(state_->mutex);
  state_->all_back.wait(lock, [&] { return state_->free == state_->slots; });
}

void pump_tunnel_connection(platform::TcpConnection tcp, std::uint16_t port,
                            const std::shared_ptr<quic::Connection>& connection,
                            std::chrono::nanoseconds stream_open_timeout, SlotPool::Slot slot) {
  proto::Nonce16 nonce{};
  if (!proto::is_game_port(port) || !platform::secure_random(nonce)) return;
  auto header = proto::encode_stream_header({nonce, port});
  if (!header) return;
  quic::Splice splice;
  splice.greeting = proto::encode_frame(*header);
  splice.answer = [nonce](std::span<const std::uint8_t> got) {
    return judge_stream_ack(got, nonce);
  };
  splice.answer_timeout = stream_open_timeout;
  splice.done = [slot = std::move(slot)] {};
  splice.tcp_fd = tcp.release();
  connection->splice(std::move(splice));
}

}  // namespace zarn::tunnel
