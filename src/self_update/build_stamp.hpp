#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "command/services.hpp"
#include "common/result.hpp"

namespace zarn::self_update {

inline constexpr std::string_view BUILD_STAMP_PREFIX = "ZARN-LAUNCHER-BUILD:";

// The build number that every valid stamp in `bytes` carries; none when there is no valid
// stamp, when two stamps disagree, when one does not fit 64 bits, or when the number is 0.
std::optional<std::uint64_t> find_build_stamp(std::string_view bytes);

// The build number of the running launcher's stamp; 0 for an unstamped build.
std::uint64_t embedded_build_marker(const command::RunningLauncher& launcher);
bool has_embedded_build_marker(const command::RunningLauncher& launcher);

// Reads the whole file and checks that its stamp carries `expected`.
[[nodiscard]] Status check_downloaded_build(const std::filesystem::path& file,
                                            std::uint64_t expected);

// The stamp text this program was built with, as it stands in the executable's bytes.
std::string_view embedded_stamp_text();

}  // namespace zarn::self_update
