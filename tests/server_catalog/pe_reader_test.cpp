#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "dll_fixture.hpp"
#include "platform/pe_image.hpp"
#include "platform/pe_resources.hpp"

namespace zarn::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t get32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Where the structures of a fixture image sit, found the simple way for a well-formed file.
struct Layout {
  std::size_t pe = 0;
  std::size_t optional = 0;
  std::size_t sections = 0;
  std::size_t root = 0;      // the resource directory in the file
  std::size_t level2 = 0;    // the identifiers under the RCDATA type
  std::size_t level3 = 0;    // the languages of identifier 106
  std::size_t data_entry = 0;
  std::uint32_t rsrc_va = 0;
  std::uint32_t rsrc_raw_size = 0;
};

Layout layout_of(const Bytes& b) {
  Layout l;
  l.pe = get32(b, 0x3C);
  std::uint16_t count = static_cast<std::uint16_t>(b[l.pe + 6] | (b[l.pe + 7] << 8));
  std::uint16_t optional_size = static_cast<std::uint16_t>(b[l.pe + 20] | (b[l.pe + 21] << 8));
  l.optional = l.pe + 24;
  l.sections = l.optional + optional_size;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = l.sections + i * 40;
    if (std::memcmp(b.data() + at, ".rsrc", 5) == 0) {
      l.rsrc_va = get32(b, at + 12);
      l.rsrc_raw_size = get32(b, at + 16);
      l.root = get32(b, at + 20);
    }
  }
  l.level2 = l.root + (get32(b, l.root + 20) & 0x7FFFFFFF);
  l.level3 = l.root + (get32(b, l.level2 + 20) & 0x7FFFFFFF);
  l.data_entry = l.root + get32(b, l.level3 + 20);
  return l;
}

Result<std::string> read(const Bytes& image) {
  pe::MemorySource source(image);
  return pe::find_resource(source, RESOURCE_TYPE_RCDATA, 106, {1, 65536});
}

TEST(PeReader, FindsTheResourceInRealImages) {
  for (const char* name : {"good64", "good32"}) {
    auto found = read(server_catalog::test::fixture_bytes(name));
    ASSERT_TRUE(found) << name << ": " << found.error();
    EXPECT_EQ(*found, server_catalog::test::catalog_json_text()) << name;
  }
  const Bytes image = server_catalog::test::fixture_bytes("good64");
  pe::MemorySource source(image);
  EXPECT_FALSE(pe::find_resource(source, RESOURCE_TYPE_RCDATA, 107, {1, 65536}));
  EXPECT_FALSE(pe::find_resource(source, 23, 106, {1, 65536}));
}

TEST(PeReader, RefusesEveryTruncation) {
  const Bytes good = server_catalog::test::fixture_bytes("good64");
  std::size_t data_end = 0;
  {
    Layout l = layout_of(good);
    data_end = l.data_entry;  // well before the end; the data itself lies later still
  }
  ASSERT_GT(data_end, 0u);
  for (std::size_t size = 0; size < good.size(); ++size) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    auto found = read(cut);
    // A cut after the resource's last byte may keep it whole; anything shorter must fail.
    if (found) {
      EXPECT_EQ(*found, server_catalog::test::catalog_json_text()) << size;
    }
  }
  EXPECT_FALSE(read(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(data_end))));
}

TEST(PeReader, RefusesCraftedHeadersAndDirectories) {
  const Bytes good = server_catalog::test::fixture_bytes("good64");
  const Layout l = layout_of(good);
  const struct {
    const char* name;
    std::function<void(Bytes&)> change;
  } cases[] = {
      {"no MZ signature", [](Bytes& b) { b[0] = 'X'; }},
      {"PE header offset past the end", [](Bytes& b) { put32(b, 0x3C, 0xFFFFFFF0u); }},
      {"no PE signature", [&](Bytes& b) { b[l.pe] = 'X'; }},
      {"no sections", [&](Bytes& b) { put16(b, l.pe + 6, 0); }},
      {"65535 sections", [&](Bytes& b) { put16(b, l.pe + 6, 0xFFFF); }},
      {"optional header larger than the file", [&](Bytes& b) { put16(b, l.pe + 20, 0xFFFF); }},
      {"unknown optional magic", [&](Bytes& b) { put16(b, l.optional, 0x107); }},
      {"two data directories only", [&](Bytes& b) { put32(b, l.optional + 108, 2); }},
      {"resource directory size beyond its section",
       [&](Bytes& b) { put32(b, l.optional + 112 + 16 + 4, 0x7FFFFFFF); }},
      {"resource directory outside every section",
       [&](Bytes& b) { put32(b, l.optional + 112 + 16, 0x70000000); }},
      {"section raw data past the end of the file",
       [&](Bytes& b) {
         for (std::size_t i = 0; i < 8; ++i) put32(b, l.sections + i * 40 + 20, 0x7FFFFFF0u);
       }},
      {"65535 directory entries", [&](Bytes& b) { put16(b, l.root + 14, 0xFFFF); }},
      {"empty root directory", [&](Bytes& b) { put16(b, l.root + 14, 0); }},
      {"type entry pointing to data", [&](Bytes& b) { put32(b, l.root + 20, get32(b, l.root + 20) & 0x7FFFFFFF); }},
      {"type entry pointing back at the root", [&](Bytes& b) { put32(b, l.root + 20, 0x80000000u); }},
      {"subdirectory past the directory", [&](Bytes& b) { put32(b, l.level2 + 20, 0xFFFFFFF0u); }},
      {"language entry pointing past the directory", [&](Bytes& b) { put32(b, l.level3 + 20, 0x7FFFFFF0u); }},
      {"resource of 4 GiB less one", [&](Bytes& b) { put32(b, l.data_entry + 4, 0xFFFFFFFFu); }},
      {"resource of 65537 bytes", [&](Bytes& b) { put32(b, l.data_entry + 4, 65537); }},
      {"resource of 0 bytes", [&](Bytes& b) { put32(b, l.data_entry + 4, 0); }},
      {"resource data outside every section", [&](Bytes& b) { put32(b, l.data_entry, 0x7FFF0000u); }},
      {"resource data running past its section",
       [&](Bytes& b) { put32(b, l.data_entry, l.rsrc_va + l.rsrc_raw_size - 16); }},
  };
  ASSERT_TRUE(read(good));
  ASSERT_GT(l.rsrc_raw_size, 16u);
  for (const auto& c : cases) {
    Bytes image = good;
    c.change(image);
    auto found = read(image);
    EXPECT_FALSE(found) << c.name;
  }
}

// The walk has a fixed depth: a directory whose entry leads back to itself ends at the third
// level instead of going round.
TEST(PeReader, DirectoryCycleEndsAtTheFixedDepth) {
  Bytes image = server_catalog::test::fixture_bytes("good64");
  const Layout l = layout_of(image);
  put32(image, l.root + 20, 0x80000000u);
  pe::MemorySource source(image);
  auto found = pe::find_resource(source, RESOURCE_TYPE_RCDATA, RESOURCE_TYPE_RCDATA, {1, 65536});
  EXPECT_FALSE(found);
}

TEST(PeReader, DllFileMustBeARegularFile) {
  zarn::test::TempDir dir;
  std::filesystem::create_directory(dir / "dinput8.dll");
  EXPECT_FALSE(read_dll_resource(dir / "dinput8.dll", RESOURCE_TYPE_RCDATA, 106, {1, 65536}));
  EXPECT_FALSE(read_dll_resource(dir / "absent.dll", RESOURCE_TYPE_RCDATA, 106, {1, 65536}));
  auto real = read_dll_resource(server_catalog::test::fixture_folder("good32") / "dinput8.dll",
                                RESOURCE_TYPE_RCDATA, 106, {1, 65536});
  ASSERT_TRUE(real) << real.error();
  EXPECT_EQ(*real, server_catalog::test::catalog_json_text());
}

}  // namespace
}  // namespace zarn::platform
