#include "common/ranked_lock.hpp"

#ifdef ZARN_TEST_BUILD

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zarn::lock_order {
namespace {

thread_local std::vector<LockRank> t_held;

struct HandlerSlot {
  std::mutex mutex;
  std::function<void(const std::string&)> handler;
};

HandlerSlot& handler_slot() {
  static auto* slot = new HandlerSlot();
  return *slot;
}

void report(const std::string& text) {
  std::function<void(const std::string&)> handler;
  {
    auto& slot = handler_slot();
    std::lock_guard lock(slot.mutex);
    handler = slot.handler;
  }
  if (handler) {
    handler(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::abort();
}

}  // namespace

void acquiring(LockRank rank) {
  if (!t_held.empty() && t_held.back() >= rank) {
    report(fmt::format("lock of rank {} taken while holding rank {}", static_cast<int>(rank),
                       static_cast<int>(t_held.back())));
  }
  t_held.push_back(rank);
}

void released(LockRank rank) {
  auto it = std::find(t_held.rbegin(), t_held.rend(), rank);
  if (it != t_held.rend()) t_held.erase(std::next(it).base());
}

void set_violation_handler_for_tests(std::function<void(const std::string&)> handler) {
  auto& slot = handler_slot();
  std::lock_guard lock(slot.mutex);
  slot.handler = std::move(handler);
}

std::size_t held_lock_count_for_tests() { return t_held.size(); }

}  // namespace zarn::lock_order

#endif
