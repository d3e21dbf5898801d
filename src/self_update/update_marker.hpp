#pragma once

// The marker beside a staged launcher update: its SHA-1, and optionally its size and build
// number, in one line of fields apart.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zarn::self_update {

struct UpdateMarker {
  std::string sha1;  // normalised, always valid
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> build;
  bool operator==(const UpdateMarker&) const = default;
};

std::string format_update_marker(std::string_view sha1, std::uint64_t size, std::uint64_t build);
std::optional<UpdateMarker> parse_update_marker(std::string_view text);
// A SHA-1 and two numbers: anything longer is no marker.
inline constexpr std::uint64_t MAX_UPDATE_MARKER_BYTES = 4096;

// The marker file's text, read as every launcher file is (platform::read_launcher_file); none
// when nothing has its name.
[[nodiscard]] Result<std::optional<std::string>> read_update_marker_text(
    const std::filesystem::path& file);
// The marker file read and parsed; none when it is missing, unreadable, not UTF-8 or invalid.
std::optional<UpdateMarker> read_update_marker(const std::filesystem::path& file);
[[nodiscard]] Status write_update_marker(const std::filesystem::path& file, std::string_view text);

}  // namespace zarn::self_update
