#include "platform/bridge/pending_reply.hpp"

#include <cassert>
#include <utility>

namespace zarn::platform::shell {

PendingReply::PendingReply(WindowThread& thread, std::unique_ptr<ReplySink> sink)
    : thread_(thread), sink_(std::move(sink)) {}

PendingReply::~PendingReply() {
  if (!sink_) return;
  auto release = [sink = std::move(sink_)] {
    sink->send(false, "The command ended without an answer");
  };
  if (thread_.is_current()) {
    release();
  } else {
    thread_.post(std::move(release));
  }
}

void PendingReply::finish(bool ok, const std::string& text) {
  assert(thread_.is_current());
  if (!sink_) return;
  std::exchange(sink_, nullptr)->send(ok, text);
}

}  // namespace zarn::platform::shell
