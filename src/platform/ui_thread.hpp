#pragma once

#include <functional>

namespace zarn::platform {

using UiTask = std::move_only_function<void()>;
using UiPoster = std::function<void(UiTask)>;

// Runs `task` on the thread that owns windows and webviews. The shell installs the poster when
// its event loop exists; before that (and in tests without a shell) tasks run on a thread of
// their own.
void post_to_ui_thread(UiTask task);
void set_ui_thread_poster(UiPoster poster);

}  // namespace zarn::platform
