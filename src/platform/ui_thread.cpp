#include "platform/ui_thread.hpp"

#include <memory>
#include <mutex>
#include <thread>

namespace zarn::platform {
namespace {

struct PosterSlot {
  std::mutex mutex;
  std::shared_ptr<UiPoster> poster;
};

PosterSlot& slot() {
  static auto* s = new PosterSlot();
  return *s;
}

}  // namespace

void set_ui_thread_poster(UiPoster poster) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.poster = poster ? std::make_shared<UiPoster>(std::move(poster)) : nullptr;
}

void post_to_ui_thread(UiTask task) {
  std::shared_ptr<UiPoster> poster;
  {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    poster = s.poster;
  }
  if (poster) {
    (*poster)(std::move(task));
  } else {
    std::thread([t = std::move(task)]() mutable { t(); }).detach();
  }
}

}  // namespace zarn::platform
