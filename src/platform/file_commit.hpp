#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zarn::platform {

enum class CommitMode {
  Replace,    // the target may exist; it is replaced
  CreateNew,  // the target must not exist; fails with std::errc::file_exists when it does
};

// Puts `bytes` at `target` in one step: they are written to a fresh file in the target's
// folder, flushed to the disk, and only then given the target's name. Readers see the old
// file or the new one, never a mix, and on any failure the target is left as it was and the
// fresh file is removed. A replaced file keeps its permission bits; a symbolic link at the
// target is followed, so the file it points to is replaced and the link stays.
[[nodiscard]] std::expected<void, std::error_code> commit_file(const std::filesystem::path& target,
                                                               std::string_view bytes,
                                                               CommitMode mode);

}  // namespace zarn::platform
