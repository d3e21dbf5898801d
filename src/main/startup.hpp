#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "self_update/self_update_restart.hpp"

namespace zarn {

inline constexpr std::string_view SELF_UPDATED_VARIABLE = "ZARN_LAUNCHER_SELF_UPDATED";

// The record a value of ZARN_LAUNCHER_SELF_UPDATED stands for ("<sha1>:<pid>", the part after
// the colon optional); nothing for a value that is not UTF-8 or only white space.
std::optional<SelfUpdateRestart> parse_self_update_restart(std::string_view value);

// Reads and parses the variable and, when it gave a record, removes it from the environment so
// that no process started later inherits it. The error is a failure to remove it.
[[nodiscard]] Result<std::optional<SelfUpdateRestart>> read_self_update_restart();

// Deletes the files that an earlier swap of the executable left beside it: its name (ASCII
// letters in any case) followed by ".old", or by ".old-" and anything. Folders stay; every
// error is ignored.
void remove_update_leftovers(const std::filesystem::path& executable);

}  // namespace zarn
