#include "platform/bridge/delivery_queue.hpp"

#include <fmt/format.h>

#include <exception>

namespace zarn::platform::shell {

DeliveryQueue::DeliveryQueue(CallHandler handler)
    : handler_(std::move(handler)), worker_([this] { work(); }) {}

DeliveryQueue::~DeliveryQueue() {
  std::deque<Call> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  ready_.notify_one();
  worker_.join();
}

void DeliveryQueue::push(Call call) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
  }
  ready_.notify_one();
}

void DeliveryQueue::work() {
  for (;;) {
    Call call;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    auto answer = call.answer;
    try {
      handler_(std::move(call));
    } catch (const std::exception& e) {
      if (answer) answer(false, fmt::format("The call failed: {}", e.what()));
    } catch (...) {
      if (answer) answer(false, "The call failed");
    }
  }
}

}  // namespace zarn::platform::shell
