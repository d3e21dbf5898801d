#include "common/process_state.hpp"

#include <vector>

namespace zarn::process_state {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::function<void()>> resets;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

void register_reset(std::function<void()> reset) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.resets.push_back(std::move(reset));
}

void reset_all_for_tests() {
  std::vector<std::function<void()>> resets;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    resets = r.resets;
  }
  for (auto& reset : resets) reset();
}

}  // namespace zarn::process_state
