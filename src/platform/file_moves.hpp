#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace zarn::platform {

// Renames `from` to `to` in one step, replacing a file already at `to`. The error is the
// system's cause alone.
[[nodiscard]] Status rename_replacing(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

// Gives `to` the permission bits of `from`, so a file put in place of a program can run as it
// did. Nothing to do where files carry no such bits.
[[nodiscard]] Status copy_permission_bits(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

}  // namespace zarn::platform
