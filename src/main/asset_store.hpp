#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zarn::assets {

// One file of the front end: its path from the root of the build output (beginning with "/"),
// where its Brotli stream lies in the store's blob, and its size once decompressed.
struct AssetEntry {
  std::string_view path;
  std::string_view mime;
  std::uint64_t offset = 0;
  std::uint64_t stored_size = 0;
  std::uint64_t size = 0;
};

struct Asset {
  std::string_view mime;
  std::string bytes;
};

// The front end compiled into the program. Entries are sorted by path; a request is looked up by
// exact path and answered with the decompressed bytes.
class AssetStore {
 public:
  AssetStore() = default;
  AssetStore(std::span<const AssetEntry> entries, std::string_view blob)
      : entries_(entries), blob_(blob) {}

  const AssetEntry* find(std::string_view path) const;
  [[nodiscard]] Result<std::string> read(const AssetEntry& entry) const;
  // Nothing for an unknown path or a stream that does not decompress to its recorded size.
  std::optional<Asset> lookup(std::string_view path) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  std::string_view blob_;
};

// The MIME type the pages are served with, from the file's extension; WebKit runs module
// scripts only with a script type.
std::string_view mime_for_path(std::string_view path);

// The store generated from the front end at build time.
const AssetStore& embedded_store();

}  // namespace zarn::assets
