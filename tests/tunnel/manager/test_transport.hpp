#pragma once

#include <memory>
#include <mutex>

#include "common/process_state.hpp"
#include "tunnel/manager/transport_registry.hpp"

namespace zarn::test {

// What a test sees of a transport it handed to the registry.
struct TransportProbe {
  std::mutex mutex;
  tunnel::TunnelTransportState state;
  bool destroyed = false;
  bool destroyed_under_lock = false;

  void publish(tunnel::TunnelTransportState next) {
    std::lock_guard lock(mutex);
    state = std::move(next);
  }
  bool was_destroyed() {
    std::lock_guard lock(mutex);
    return destroyed;
  }
};

// Stands in for the QUIC and SSH transports: publishes whatever the test sets.
class TestTransport : public tunnel::ActiveTransport {
 public:
  explicit TestTransport(std::shared_ptr<TransportProbe> probe) : probe_(std::move(probe)) {}
  ~TestTransport() override {
    std::lock_guard lock(probe_->mutex);
    probe_->destroyed = true;
    probe_->destroyed_under_lock = lock_order::held_lock_count_for_tests() > 0;
  }
  tunnel::TunnelTransportState current_state() override {
    std::lock_guard lock(probe_->mutex);
    return probe_->state;
  }

 private:
  std::shared_ptr<TransportProbe> probe_;
};

inline tunnel::TunnelTransportState ready_state(tunnel::TransportKind kind) {
  tunnel::transport_state::Ready ready{kind, {}};
  const std::uint16_t ports[8] = {8484, 7575, 7576, 7577, 7578, 7579, 7580, 7581};
  for (int i = 0; i < 8; ++i) ready.endpoints[i] = {{127, 0, 0, 1}, ports[i]};
  return ready;
}

struct RegisteredTestTransport {
  tunnel::TransportBinding binding;
  std::shared_ptr<TransportProbe> probe;
};

// Registers a ready transport of `kind` and answers its binding.
inline RegisteredTestTransport register_ready_transport(
    tunnel::TransportKind kind = tunnel::TransportKind::Quic) {
  auto probe = std::make_shared<TransportProbe>();
  probe->state = ready_state(kind);
  auto binding = tunnel::await_transport_ready(std::make_unique<TestTransport>(probe));
  return {binding.value(), probe};
}

}  // namespace zarn::test
