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
using PickerDialog = std::function<void(const std::string& title, PickerAnswer answer)>;

// Runs `dialog` on the UI thread; the caller waits on the future for its answer.
std::future<Result<PickedFolder>> pick_folder_with(PickerDialog dialog, std::string title);

// Opens the system's folder picker, titled `title`, with no owner window and no preset folder,
// on the UI thread. The caller waits on the future, which is answered exactly once; an error
// means the picker could not be shown.
std::future<Result<PickedFolder>> pick_folder(std::string title);

}  // namespace zarn::platform
