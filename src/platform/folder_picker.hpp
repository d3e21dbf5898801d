#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace zarn::platform {

// The chosen folder, or nothing when the player cancelled the picker.
using PickedFolder = std::optional<std::filesystem::path>;

using PickerAnswer = std::promise<Result<PickedFolder>>;

// A picker's dialog, run on the UI thread: it answers exactly once, at once or when the
// player is done.
using PickerDialog = std::function<void(
    const std::string& title, const std::filesystem::path& start_in, PickerAnswer answer)>;

// Runs `dialog` on the UI thread; the caller waits on the future for its answer.
std::future<Result<PickedFolder>> pick_folder_with(PickerDialog dialog, std::string title,
                                                   std::filesystem::path start_in = {});

// Opens the system's folder picker, titled `title`, on the UI thread: modal to the
// application's window and showing `start_in`, or the home folder when that is no folder. The
// caller waits on the future, which is answered exactly once; an error means the picker could
// not be shown.
std::future<Result<PickedFolder>> pick_folder(std::string title,
                                              std::filesystem::path start_in = {});

}  // namespace zarn::platform
