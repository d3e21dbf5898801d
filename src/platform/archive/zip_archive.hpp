#pragma once

// A ZIP archive held in memory, read entry by entry. The library behind it is reached only
// from zip_libzip.cpp.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zarn::platform {

struct ZipEntry {
  std::string stored_name;
  std::uint64_t size = 0;  // uncompressed
};

class ZipArchive {
 public:
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // `bytes` must outlive the archive. Refuses an archive with any entry whose name could
  // leave the folder it is unpacked into (a "..", a rooted name, a drive letter, a backslash)
  // or that is a link. The error is the reader's text.
  [[nodiscard]] static Result<ZipArchive> open(std::string_view bytes);

  // The entry of exactly that name; fails when it is missing, encrypted, compressed in a way
  // the reader does not know, or its header is damaged.
  [[nodiscard]] Result<ZipEntry> find(std::string_view name) const;

  // Streams the entry's bytes to `write`, checking its CRC-32 at the end. The error is the
  // reader's text, or the one `write` returned.
  [[nodiscard]] Status extract(std::string_view name,
                               const std::function<Status(std::string_view)>& write) const;

  struct Impl;

 private:
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether a stored name stays inside the folder it is unpacked into.
bool zip_name_stays_inside(std::string_view name);

}  // namespace zarn::platform
