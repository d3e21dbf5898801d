#pragma once

#include <filesystem>
#include <string_view>

#include "command/services.hpp"
#include "common/result.hpp"

namespace zarn::self_update {

inline constexpr std::string_view SELF_UPDATED_VARIABLE = "ZARN_LAUNCHER_SELF_UPDATED";

// Swaps the staged update in, starts it and asks the shell to exit with code 0: true. False
// when there is nothing to do; an error text on every failure, with the old launcher in place.
[[nodiscard]] Result<bool> apply_launcher_update(const command::RunningLauncher& launcher);

// Moves `destination` (when present) to `aside`, deleting it when that fails, then `source` to
// `destination`. Every failure is ignored.
void swap_into_place(const std::filesystem::path& destination, const std::filesystem::path& aside,
                     const std::filesystem::path& source);

}  // namespace zarn::self_update
