#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/result.hpp"

namespace zarn::platform {

// The whole content of a file. Errors here are the system's cause alone, for the caller's prefix.
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path);

// Writes `bytes` as the whole content of `path`, creating or truncating it, readable and
// writable by the current user account only (an existing file loses wider access too).
[[nodiscard]] Status write_private_file(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and moves it over
// `path` in one step: readers and a crash see the old content or the new, never a mix. On a
// failure `path` is untouched and the temporary file removed. A replaced file keeps its
// permission bits, and a symbolic link at `path` stays: the file it points to is replaced.
[[nodiscard]] Status replace_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);

// The same for a file that must not exist yet: true when it was created, false (and nothing
// written) when something of that name already exists.
[[nodiscard]] Result<bool> create_file_if_absent(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace zarn::platform
