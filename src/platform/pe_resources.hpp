#pragma once

// Reading one resource of a Windows DLL as plain data. None of the DLL's code ever runs: on
// Windows the image is mapped as an image-resource data file only, elsewhere our own reader
// walks the file's bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace zarn::platform {

inline constexpr std::uint32_t RESOURCE_TYPE_RCDATA = 10;

struct ResourceSizeLimits {
  std::size_t min_bytes = 1;
  std::size_t max_bytes = 65536;
};

// The bytes of the resource with integer type `type` and integer identifier `id` (the first
// language listed). Fails when the file is not a regular file, is not a well-formed PE image,
// holds no such resource, or the resource's size lies outside `limits`; the size is checked
// before anything of the resource is read.
[[nodiscard]] Result<std::string> read_dll_resource(const std::filesystem::path& dll,
                                                    std::uint32_t type, std::uint32_t id,
                                                    ResourceSizeLimits limits);

}  // namespace zarn::platform
