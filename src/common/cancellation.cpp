#include "common/cancellation.hpp"

#include <vector>

namespace zarn {

void CancellationToken::cancel() const {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->flag.exchange(true)) return;
    for (auto& [id, on_cancel] : state_->watchers) woken.push_back(on_cancel);
  }
  // Outside the lock, so a watcher may look at the token or drop its watch.
  for (auto& on_cancel : woken) on_cancel();
}

CancellationToken::Watch CancellationToken::watch(std::function<void()> on_cancel) const {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->next_id++;
    if (!state_->flag.load()) {
      state_->watchers.emplace(id, std::move(on_cancel));
      return Watch(state_, id);
    }
  }
  on_cancel();
  return Watch(state_, id);
}

CancellationToken::Watch::~Watch() {
  std::lock_guard lock(state_->mutex);
  state_->watchers.erase(id_);
}

}  // namespace zarn
