#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace zarn::platform {

// Renames `from` to `to` in one step, replacing a file already at `to`. The error is the
// system's cause alone.
[[nodiscard]] Status rename_replacing(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

enum class SetAside {
  Linked,  // `aside` is a second name of the file, which is still at its own path as well
  Moved,   // the file now has only the name `aside`
};

// Gives the file the name `aside` so that its own path can then be replaced in one step. Where
// the system allows, the file keeps its path too, so a program is never missing from it; where
// it does not (a running program there cannot be replaced), the file is moved.
[[nodiscard]] Result<SetAside> set_aside(const std::filesystem::path& file,
                                         const std::filesystem::path& aside);

// Gives `to` the permission bits of `from`, so a file put in place of a program can run as it
// did. Nothing to do where files carry no such bits.
[[nodiscard]] Status copy_permission_bits(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

}  // namespace zarn::platform
