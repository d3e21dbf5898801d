#pragma once

#include <memory>
#include <string>

#include "platform/ui_thread.hpp"

namespace zarn::platform::shell {

// The thread that owns the windows and webviews, as the backend runs it.
class WindowThread {
 public:
  virtual ~WindowThread() = default;
  virtual bool is_current() const = 0;
  virtual void post(UiTask task) = 0;
};

// The backend's way back to the page that made one call. Used and destroyed on the window
// thread only, and sent exactly once.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // ok: `text` is the JSON text of the value; otherwise the error text.
  virtual void send(bool ok, const std::string& text) = 0;
};

// One page call waiting for its answer. Only the first answer reaches the page; a call that is
// dropped unanswered, on whatever thread, still settles the page's promise.
class PendingReply {
 public:
  PendingReply(WindowThread& thread, std::unique_ptr<ReplySink> sink);
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  // On the window thread.
  void finish(bool ok, const std::string& text);

 private:
  WindowThread& thread_;
  std::unique_ptr<ReplySink> sink_;
};

}  // namespace zarn::platform::shell
