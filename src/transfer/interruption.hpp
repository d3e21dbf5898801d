#pragma once

#include <functional>

#include "common/cancellation.hpp"
#include "common/clock.hpp"

namespace zarn::transfer {

// How another thread calls long work off or holds it.
struct Interruption {
  CancellationToken cancel;
  std::function<bool()> paused;  // none: never held
  Clock::Duration poll{};        // between two looks at the pause
};

// Looks for a cancel, then holds the work while it is paused, `poll` at a time on the
// injectable clock, calling `waiting` before each wait and looking for a cancel after it.
// True when a cancel ends the work.
[[nodiscard]] bool stop_requested(const Interruption& interruption,
                                  const std::function<void()>& waiting = {});

}  // namespace zarn::transfer
