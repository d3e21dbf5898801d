#pragma once

// Shared by the Linux process starters only.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zarn::platform {

// Starts `arguments[0]` by its path with these arguments and `environment` ("NAME=value"
// entries), in `working_folder` unless it is empty. The program gets the launcher's three
// standard streams and no other descriptor, whether or not it was opened close-on-exec: the
// launcher's connections and files stay its own. The error is the system's cause.
[[nodiscard]] Result<pid_t> spawn_program(std::vector<std::string> arguments,
                                          std::vector<std::string> environment,
                                          const std::filesystem::path& working_folder);

}  // namespace zarn::platform
