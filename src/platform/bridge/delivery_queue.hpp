#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/shell.hpp"

namespace zarn::platform::shell {

// Calls go to the handler one after another on the queue's own thread, never on the window
// thread, so a handler that waits holds up no window. A handler that throws answers its call
// with the failure.
class DeliveryQueue {
 public:
  explicit DeliveryQueue(CallHandler handler);
  DeliveryQueue(const DeliveryQueue&) = delete;
  DeliveryQueue& operator=(const DeliveryQueue&) = delete;
  // Waits for the call in hand; calls still queued are dropped, and so answered as unanswered.
  ~DeliveryQueue();

  void push(Call call);

 private:
  void work();

  CallHandler handler_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Call> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace zarn::platform::shell
