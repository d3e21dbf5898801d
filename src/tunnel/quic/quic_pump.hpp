#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/quic.hpp"
#include "platform/tcp_socket.hpp"
#include "tunnel/quic/stop_signal.hpp"

namespace zarn::tunnel {

// Threads started together and awaited together.
class TaskGroup {
 public:
  void spawn(std::move_only_function<void()> task);
  void wait_all();
  ~TaskGroup() { wait_all(); }

 private:
  struct Count {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
  };
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

// The free relay slots of one tunnel; a slot goes back when its holder is dropped.
class SlotPool {
  struct State {
    std::mutex mutex;
    std::uint64_t free = 0;
  };

 public:
  explicit SlotPool(std::uint64_t slots) : state_(std::make_shared<State>()) {
    state_->free = slots;
  }
  class Slot {
   public:
    Slot(Slot&& other) noexcept : state_(std::move(other.state_)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    friend class SlotPool;
    explicit Slot(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };
  // Never waits.
  std::optional<Slot> try_take();
  std::uint64_t free_slots() const;

 private:
  std::shared_ptr<State> state_;
};

// Relays one game connection over a stream of its own; every failure ends it silently.
void pump_tunnel_connection(platform::TcpConnection tcp, std::uint16_t port,
                            std::shared_ptr<platform::quic::Connection> connection,
                            std::shared_ptr<StopSignal> stop,
                            std::chrono::nanoseconds stream_open_timeout);

}  // namespace zarn::tunnel
