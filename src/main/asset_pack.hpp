#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

// Build-time side of the asset store: turns the front end's build output into the Brotli blob
// and the index source that the launcher is compiled with.
namespace zarn::assets {

struct PackedEntry {
  std::string path;  // from the root, beginning with "/"
  std::string mime;
  std::uint64_t offset = 0;
  std::uint64_t stored_size = 0;
  std::uint64_t size = 0;
};

struct PackedAssets {
  std::vector<PackedEntry> entries;  // sorted by path
  std::string blob;
  std::vector<std::filesystem::path>
      inputs;  // every file and folder read, for the build's dependencies
};

[[nodiscard]] Result<PackedAssets> pack_folder(const std::filesystem::path& root);

// C++ source of the index, with the blob pulled in from `blob_path` by the assembler.
std::string render_index_source(const PackedAssets& packed, const std::filesystem::path& blob_path);

// Make-style dependency file naming every input of `output`.
std::string render_depfile(const PackedAssets& packed, const std::filesystem::path& output);

}  // namespace zarn::assets
