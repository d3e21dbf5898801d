#include "platform/pe_image.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace zarn::platform::pe {
namespace {

constexpr std::uint64_t DOS_HEADER_SIZE = 64;
constexpr std::uint64_t COFF_HEADER_SIZE = 20;
constexpr std::uint64_t SECTION_HEADER_SIZE = 40;
// The loader's own limit; more sections than this is not a loadable image.
constexpr std::uint16_t MAX_SECTIONS = 96;
constexpr std::uint16_t MAGIC_PE32 = 0x10B;
constexpr std::uint16_t MAGIC_PE32_PLUS = 0x20B;
constexpr std::uint32_t RESOURCE_DIRECTORY_INDEX = 2;
constexpr std::uint32_t DIRECTORY_HEADER_SIZE = 16;
constexpr std::uint32_t DIRECTORY_ENTRY_SIZE = 8;
constexpr std::uint32_t DATA_ENTRY_SIZE = 16;
constexpr std::uint32_t HIGH_BIT = 0x80000000u;

std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Reads `length` bytes at `offset` after checking the range against the source.
Result<std::vector<std::uint8_t>> read_range(const ByteSource& src, std::uint64_t offset,
                                             std::uint64_t length, const char* what) {
  std::uint64_t size = src.size();
  if (offset > size || length > size - offset) {
    return fail(std::string(what) + " lies outside the file");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (!src.read_at(offset, bytes)) return fail(std::string("cannot read the ") + what);
  return bytes;
}

struct Section {
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

// Where `length` bytes at `rva` lie in the file; they must sit inside one section's raw data.
std::optional<std::uint64_t> file_offset_of(const std::vector<Section>& sections,
                                            std::uint32_t rva, std::uint32_t length,
                                            std::uint64_t file_size) {
  for (const Section& s : sections) {
    std::uint64_t start = s.virtual_address;
    std::uint64_t end = start + s.raw_size;
    if (rva < start || std::uint64_t{rva} + length > end) continue;
    std::uint64_t offset = std::uint64_t{s.raw_offset} + (rva - start);
    if (offset + length > file_size) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

// The resource directory as one checked window of the file.
class ResourceDirectory {
 public:
  ResourceDirectory(const ByteSource& src, std::uint64_t file_offset, std::uint32_t size)
      : src_(src), base_(file_offset), size_(size) {}

  // The offset field of the entry with integer identifier `id` in the directory at `offset`.
  Result<std::uint32_t> entry_for(std::uint32_t offset, std::optional<std::uint32_t> id) const {
    auto header = ZARN_TRY(window(offset, DIRECTORY_HEADER_SIZE, "resource directory"));
    std::uint32_t named = u16_at(header, 12);
    std::uint32_t ids = u16_at(header, 14);
    std::uint32_t count = named + ids;
    if (count == 0) return fail("empty resource directory");
    std::uint64_t entries_end =
        std::uint64_t{offset} + DIRECTORY_HEADER_SIZE + std::uint64_t{count} * DIRECTORY_ENTRY_SIZE;
    if (entries_end > size_) return fail("resource directory entries lie outside the directory");
    // Named entries come first; integer identifiers follow them.
    std::uint32_t first = id ? named : 0;
    std::uint32_t wanted = id ? ids : 1;
    auto entries = ZARN_TRY(window(offset + DIRECTORY_HEADER_SIZE + first * DIRECTORY_ENTRY_SIZE,
                                  wanted * DIRECTORY_ENTRY_SIZE, "resource directory entries"));
    for (std::uint32_t i = 0; i < wanted; ++i) {
      std::uint32_t name = u32_at(entries, i * DIRECTORY_ENTRY_SIZE);
      std::uint32_t target = u32_at(entries, i * DIRECTORY_ENTRY_SIZE + 4);
      if (!id || ((name & HIGH_BIT) == 0 && name == *id)) return target;
    }
    return fail("resource not found");
  }

  Result<std::vector<std::uint8_t>> window(std::uint32_t offset, std::uint32_t length,
                                           const char* what) const {
    if (offset > size_ || length > size_ - offset) {
      return fail(std::string(what) + " lies outside the resource directory");
    }
    return read_range(src_, base_ + offset, length, what);
  }

 private:
  const ByteSource& src_;
  std::uint64_t base_;
  std::uint32_t size_;
};

Result<std::uint32_t> subdirectory(std::uint32_t target) {
  if ((target & HIGH_BIT) == 0) return fail("resource directory entry is not a directory");
  return target & ~HIGH_BIT;
}

}  // namespace

bool MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

namespace {

// Where the parts of an image that lead to its resources lie.
struct ImageLayout {
  std::uint64_t section_table_offset = 0;
  std::uint16_t section_count = 0;
  std::uint32_t resource_rva = 0;
  std::uint32_t resource_size = 0;
};

// The DOS, COFF and optional headers, as far as the resource directory's entry.
Result<ImageLayout> read_layout(const ByteSource& image) {
  auto dos = ZARN_TRY(read_range(image, 0, DOS_HEADER_SIZE, "DOS header"));
  if (dos[0] != 'M' || dos[1] != 'Z') return fail("not a PE image");
  std::uint64_t pe_offset = u32_at(dos, 0x3C);

  auto coff = ZARN_TRY(read_range(image, pe_offset, 4 + COFF_HEADER_SIZE, "PE header"));
  if (std::memcmp(coff.data(), "PE\0\0", 4) != 0) return fail("not a PE image");
  std::uint16_t section_count = u16_at(coff, 4 + 2);
  std::uint16_t optional_size = u16_at(coff, 4 + 16);
  if (section_count == 0 || section_count > MAX_SECTIONS) return fail("bad section count");

  std::uint64_t optional_offset = pe_offset + 4 + COFF_HEADER_SIZE;
  auto optional = ZARN_TRY(read_range(image, optional_offset, optional_size, "optional header"));
  if (optional.size() < 2) return fail("optional header too short");
  std::uint16_t magic = u16_at(optional, 0);
  std::size_t count_at = 0;
  if (magic == MAGIC_PE32) {
    count_at = 92;
  } else if (magic == MAGIC_PE32_PLUS) {
    count_at = 108;
  } else {
    return fail("unknown optional header magic");
  }
  std::size_t directories_at = count_at + 4;
  if (optional.size() < directories_at) return fail("optional header too short");
  std::uint32_t directory_count = u32_at(optional, count_at);
  std::size_t resource_at = directories_at + RESOURCE_DIRECTORY_INDEX * 8;
  if (directory_count <= RESOURCE_DIRECTORY_INDEX || optional.size() < resource_at + 8) {
    return fail("image has no resource directory");
  }
  ImageLayout layout{optional_offset + optional_size, section_count, u32_at(optional, resource_at),
                     u32_at(optional, resource_at + 4)};
  if (layout.resource_rva == 0 || layout.resource_size < DIRECTORY_HEADER_SIZE) {
    return fail("image has no resource directory");
  }
  return layout;
}

Result<std::vector<Section>> read_sections(const ByteSource& image, const ImageLayout& layout) {
  auto table = ZARN_TRY(read_range(image, layout.section_table_offset,
                                  std::uint64_t{layout.section_count} * SECTION_HEADER_SIZE,
                                  "section table"));
  std::vector<Section> sections;
  sections.reserve(layout.section_count);
  for (std::size_t i = 0; i < layout.section_count; ++i) {
    std::size_t at = i * SECTION_HEADER_SIZE;
    sections.push_back({u32_at(table, at + 12), u32_at(table, at + 16), u32_at(table, at + 20)});
  }
  return sections;
}

}  // namespace

Result<std::string> find_resource(const ByteSource& image, std::uint32_t type, std::uint32_t id,
                                  ResourceSizeLimits limits) {
  std::uint64_t file_size = image.size();
  auto layout = ZARN_TRY(read_layout(image));
  auto sections = ZARN_TRY(read_sections(image, layout));

  auto directory_offset = file_offset_of(sections, layout.resource_rva, layout.resource_size, file_size);
  if (!directory_offset) return fail("resource directory lies outside the file");
  ResourceDirectory directory(image, *directory_offset, layout.resource_size);

  // Type, then identifier, then the first language: always exactly three levels.
  auto type_target = ZARN_TRY(directory.entry_for(0, type));
  auto type_dir = ZARN_TRY(subdirectory(type_target));
  auto name_target = ZARN_TRY(directory.entry_for(type_dir, id));
  auto name_dir = ZARN_TRY(subdirectory(name_target));
  auto language_target = ZARN_TRY(directory.entry_for(name_dir, std::nullopt));
  if ((language_target & HIGH_BIT) != 0) return fail("resource language entry is a directory");
  auto data_entry = ZARN_TRY(directory.window(language_target, DATA_ENTRY_SIZE, "resource entry"));

  std::uint32_t data_rva = u32_at(data_entry, 0);
  std::uint32_t data_size = u32_at(data_entry, 4);
  if (data_size < limits.min_bytes || data_size > limits.max_bytes) {
    return fail("resource size is out of range");
  }
  auto data_offset = file_offset_of(sections, data_rva, data_size, file_size);
  if (!data_offset) return fail("resource data lies outside the file");
  auto data = ZARN_TRY(read_range(image, *data_offset, data_size, "resource data"));
  return std::string(data.begin(), data.end());
}

}  // namespace zarn::platform::pe
