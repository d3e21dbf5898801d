#include "common/events.hpp"

#include <memory>
#include <mutex>

namespace zarn::events {
namespace {

struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<Sink> sink;
};

SinkSlot& slot() {
  static auto* s = new SinkSlot();
  return *s;
}

}  // namespace

void set_sink(Sink sink) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.sink = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

void emit(std::string_view event, const Json& payload) {
  std::shared_ptr<Sink> sink;
  {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    sink = s.sink;
  }
  if (sink) (*sink)(event, payload);
}

}  // namespace zarn::events
