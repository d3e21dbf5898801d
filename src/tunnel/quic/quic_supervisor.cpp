#include "tunnel/quic/quic_supervisor.hpp"

#include <condition_variable>
#include <deque>
#include <thread>

#include "tunnel/quic/quic_pump.hpp"

namespace zarn::tunnel {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t EVENT_CAPACITY = 64;
// A listener that ran out of descriptors or saw a connection reset before accept tries again
// after this pause instead of ending the tunnel.
constexpr auto ACCEPT_RETRY_PAUSE = 100ms;

struct ListenerEvent {
  std::optional<platform::TcpConnection> accepted;  // none: ListenerFailed
  std::uint16_t port = 0;
};

// Accept loops send, the supervisor receives; it closes once every sender has gone.
class EventChannel {
 public:
  explicit EventChannel(std::size_t senders) : senders_(senders) {}
  enum class Received { Event, Closed, Woken };

  bool send(ListenerEvent event) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return events_.size() < EVENT_CAPACITY || receiver_gone_; });
    if (receiver_gone_) return false;
    events_.push_back(std::move(event));
    changed_.notify_all();
    return true;
  }
  void sender_done() {
    std::lock_guard lock(mutex_);
    --senders_;
    changed_.notify_all();
  }
  Received receive(ListenerEvent& out) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !events_.empty() || senders_ == 0 || woken_; });
    woken_ = false;
    if (!events_.empty()) {
      out = std::move(events_.front());
      events_.pop_front();
      changed_.notify_all();
      return Received::Event;
    }
    return senders_ == 0 ? Received::Closed : Received::Woken;
  }
  void wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    events_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ListenerEvent> events_;
  std::size_t senders_;
  bool receiver_gone_ = false;
  bool woken_ = false;
};

void accept_tunnel_connections(platform::TcpListener& listener, std::uint16_t port,
                               EventChannel& channel, StopSignal& stop) {
  const std::uint64_t wake = stop.on_cancel([&listener] { listener.interrupt(); });
  while (!stop.cancelled()) {
    auto accepted = listener.accept();
    if (!accepted) {
      if (accepted.error() == platform::AcceptFailure::Interrupted) break;
      if (accepted.error() == platform::AcceptFailure::Transient) {
        if (stop.wait_for(ACCEPT_RETRY_PAUSE)) break;
        continue;
      }
      channel.send({std::nullopt, port});
      break;
    }
    if (!accepted->peer_is_loopback()) continue;
    if (!channel.send({std::move(*accepted), port})) break;
  }
  stop.forget(wake);
}

enum class EndReason { Stopped, Lost, Listener };

EndReason watch(SupervisorArgs& args, EventChannel& channel, SlotPool& pool) {
  for (;;) {
    if (args.stop->cancelled()) return EndReason::Stopped;
    if (args.connection->closed()) return EndReason::Lost;
    ListenerEvent event;
    const auto received = channel.receive(event);
    if (received == EventChannel::Received::Woken) continue;
    if (received == EventChannel::Received::Closed || !event.accepted) return EndReason::Listener;
    auto slot = pool.try_take();
    if (!slot) continue;  // the connection closes as the event goes
    pump_tunnel_connection(std::move(*event.accepted), event.port, args.connection,
                           args.stream_open_timeout, std::move(*slot));
  }
}

void record_end(const SharedQuicState& state, EndReason reason) {
  if (reason == EndReason::Lost) {
    store_quic_state(
        state, transport_state::Failed{tunnel_code::CONNECTION_LOST, TransportKind::Quic, true,
                                       "QUIC tunnel was lost; restart Glimmer and log in again"});
  } else if (reason == EndReason::Listener) {
    store_quic_state(state,
                     transport_state::Failed{
                         tunnel_code::LOCAL_LISTENER, TransportKind::Quic, true,
                         "A local tunnel listener failed; restart Glimmer and log in again"});
  }
}

void supervise(SupervisorArgs args) {
  auto channel = std::make_shared<EventChannel>(args.listeners.size());
  TaskGroup accepts;
  for (auto& [listener, port] : args.listeners) {
    accepts.spawn(
        [listener = std::move(listener), port = port, channel, stop = args.stop]() mutable {
          accept_tunnel_connections(listener, port, *channel, *stop);
          channel->sender_done();
        });
  }
  args.listeners.clear();
  SlotPool pool(args.max_tunnel_connections);
  const std::uint64_t wake = args.stop->on_cancel([channel] { channel->wake(); });
  std::weak_ptr<EventChannel> weak = channel;
  args.connection->on_closed([weak] {
    if (auto alive = weak.lock()) alive->wake();
  });
  const EndReason reason = watch(args, *channel, pool);
  args.stop->cancel();
  // After a stop the connection is already closed with the stopper's reason, and this does
  // nothing.
  args.connection->close(257, "tunnel stopped");
  channel->close_receiver();
  accepts.wait_all();
  args.connection->end_relays();
  pool.wait_all_back();  // every relay has ended
  args.stop->forget(wake);
  record_end(args.state, reason);
}

}  // namespace

std::shared_future<void> supervise_quic_tunnel(SupervisorArgs args) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> future = done->get_future().share();
  std::thread([args = std::move(args), done]() mutable {
    supervise(std::move(args));
    args = SupervisorArgs{};
    done->set_value();
  }).detach();
  return future;
}

}  // namespace zarn::tunnel
