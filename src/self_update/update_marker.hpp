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
// The marker file read and parsed; none when it is missing, unreadable, not UTF-8 or invalid.
std::optional<UpdateMarker> read_update_marker(const std::filesystem::path& file);
[[nodiscard]] Status write_update_marker(const std::filesystem::path& file, std::string_view text);

}  // namespace zarn::self_update
