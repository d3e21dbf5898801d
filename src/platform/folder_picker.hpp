#pragma once

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace zarn::platform {

// The chosen folder, or nothing when the player cancelled the picker.
using PickedFolder = std::optional<std::filesystem::path>;

// Opens the system's folder picker, titled `title`, with no owner window and no preset folder,
// on the UI thread. The caller waits on the future, which is answered exactly once; an error
// means the picker could not be shown.
std::future<Result<PickedFolder>> pick_folder(std::string title);

#if ZARN_TEST_BUILD
// While an answer is set, the picker gives it instead of opening a window, still by way of
// the UI thread, and remembers the title it was asked for.
void answer_folder_picker_for_tests(std::optional<Result<PickedFolder>> answer);
std::string last_folder_picker_title_for_tests();
#endif

}  // namespace zarn::platform
