#include "transfer/interruption.hpp"

namespace zarn::transfer {

bool stop_requested(const Interruption& interruption, const std::function<void()>& waiting) {
  if (interruption.cancel.cancelled()) return true;
  while (interruption.paused && interruption.paused()) {
    if (waiting) waiting();
    clock().sleep_for(interruption.poll);
    if (interruption.cancel.cancelled()) return true;
  }
  return false;
}

}  // namespace zarn::transfer
