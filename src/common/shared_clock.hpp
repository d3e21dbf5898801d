#pragma once

#include <memory>

#include "common/clock.hpp"

namespace zarn {

// The process clock, shared, for a wait that outlives the call (a timer of the I/O loop): the
// wait keeps the clock it began on, as a thread asleep on it does, however long it lasts.
std::shared_ptr<Clock> shared_clock();

}  // namespace zarn
