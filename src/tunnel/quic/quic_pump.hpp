#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/quic/quic.hpp"
#include "platform/tcp_socket.hpp"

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
    std::uint64_t slots = 0;
    std::condition_variable all_back;
  };

 public:
  explicit SlotPool(std::uint64_t slots) : state_(std::make_shared<State>()) {
    state_->free = slots;
    state_->slots = slots;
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
  // Until every slot taken has come back.
  void wait_all_back();

 private:
  std::shared_ptr<State> state_;
};

// Relays one game connection over a stream of its own, on the QUIC connection's loop; every
// failure ends it silently. The slot goes back once the relay has ended.
void pump_tunnel_connection(platform::TcpConnection tcp, std::uint16_t port,
                            const std::shared_ptr<platform::quic::Connection>& connection,
                            std::chrono::nanoseconds stream_open_timeout, SlotPool::Slot slot);

}  // namespace zarn::tunnel
