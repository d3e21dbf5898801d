#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zarn::platform {

// The raw bytes of an environment variable, or nothing when it is not set.
std::optional<std::string> get_env(std::string_view name);
[[nodiscard]] Status set_env(std::string_view name, std::string_view value);
[[nodiscard]] Status remove_env(std::string_view name);

// Full path of the running executable.
[[nodiscard]] Result<std::filesystem::path> current_executable_path();
std::uint32_t current_process_id();

}  // namespace zarn::platform
