#include "play_verification/verification_slots.hpp"

#include <utility>

#include "common/process_state.hpp"

namespace zarn::play {
namespace {

using SessionSlot = ProcessWide<std::shared_ptr<PendingVerification>>;
using TaskSlot = ProcessWide<std::optional<CancellationToken>>;
using WindowSlot = ProcessWide<std::shared_ptr<VerificationWindowHost>>;

template <class Slot>
auto take_from() {
  auto slot = Slot::instance().lock();
  return std::exchange(*slot, {});
}

}  // namespace

void store_pending_verification(std::shared_ptr<PendingVerification> session,
                                CancellationToken task) {
  auto old_session = std::exchange(*SessionSlot::instance().lock(), std::move(session));
  auto old_task = std::exchange(*TaskSlot::instance().lock(), std::move(task));
}

void store_verification_window(std::shared_ptr<VerificationWindowHost> host) {
  auto old_host = std::exchange(*WindowSlot::instance().lock(), std::move(host));
}

// Each record is taken out under its slot's lock and acted on after the lock is released, so
// nothing that can wait runs while a slot is locked.
void end_pending_verification() {
  if (auto session = take_from<SessionSlot>()) session->abort();
  if (auto task = take_from<TaskSlot>()) task->cancel();
}

void drop_pending_session() {
  take_from<SessionSlot>().reset();
  take_from<TaskSlot>().reset();
  close_verification_window();
}

void close_verification_window() {
  if (auto host = take_from<WindowSlot>()) host->close_window(VERIFICATION_WINDOW_LABEL);
}

}  // namespace zarn::play
