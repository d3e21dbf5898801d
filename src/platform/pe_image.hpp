#pragma once

// A bounded reader of the PE image format (32-bit and 64-bit) over any source of bytes. Every
// offset, count and size is checked against the source before anything is allocated or read,
// only the ranges needed are read, and the resource directory is walked to its fixed depth of
// three, so a crafted file can neither loop nor make it allocate more than the file holds.

#include <cstdint>
#include <span>
#include <string>

#include "common/result.hpp"
#include "platform/pe_resources.hpp"

namespace zarn::platform::pe {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; false on any failure. Callers stay inside size().
  virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

[[nodiscard]] Result<std::string> find_resource(const ByteSource& image, std::uint32_t type,
                                                std::uint32_t id, ResourceSizeLimits limits);

}  // namespace zarn::platform::pe
