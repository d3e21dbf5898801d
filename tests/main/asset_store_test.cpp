#include "main/asset_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "main/asset_pack.hpp"
#include "support/temp_dir.hpp"

namespace zarn::assets {
namespace {

namespace fs = std::filesystem;

// A store over a folder packed at run time, the way the build packs the front end.
struct PackedStore {
  PackedAssets packed;
  std::vector<AssetEntry> entries;
  AssetStore store;

  explicit PackedStore(const fs::path& root) {
    auto result = pack_folder(root);
    if (!result) throw std::runtime_error(result.error());
    packed = std::move(*result);
    for (const auto& e : packed.entries)
      entries.push_back({e.path, e.mime, e.offset, e.stored_size, e.size});
    store = AssetStore(entries, packed.blob);
  }
};

std::string binary_bytes() {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>((i * 7919) % 256));
  return bytes;
}

TEST(AssetStore, ServesEveryPackedFileByItsExactPath) {
  test::TempDir dist;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"index.html", "<!doctype html><title>x</title>"},
      {"assets/main-Dkfm1nXv.js", "export const a = 1;\n"},
      {"assets/empty.css", ""},
      {"assets/background.mp4", binary_bytes()},
      {"assets/deep/er/name with space.png", "\x89PNG"},
  };
  for (const auto& [name, content] : files) dist.write(name, content);

  PackedStore packed(dist.path());
  ASSERT_EQ(packed.store.entries().size(), files.size());
  for (const auto& [name, content] : files) {
    auto asset = packed.store.lookup("/" + name);
    ASSERT_TRUE(asset) << name;
    EXPECT_EQ(asset->bytes, content) << name;
  }
  EXPECT_EQ(packed.store.lookup("/assets/main-Dkfm1nXv.js")->mime, "text/javascript");

  for (const char* missing : {"index.html", "/INDEX.HTML", "/", "", "/assets", "/assets/",
                              "/index.html/", "/assets/../index.html", "/nothing.js"}) {
    EXPECT_FALSE(packed.store.lookup(missing)) << missing;
  }
}

TEST(AssetStore, TextIsStoredCompressed) {
  test::TempDir dist;
  dist.write("index.html", std::string(100000, 'a'));
  PackedStore packed(dist.path());
  EXPECT_LT(packed.packed.blob.size(), 1000u);
}

TEST(AssetStore, ADamagedStreamIsNotServed) {
  test::TempDir dist;
  dist.write("index.html", "<p>hello</p>");
  PackedStore packed(dist.path());
  std::string damaged = packed.packed.blob;
  damaged.back() = static_cast<char>(damaged.back() ^ 0x5a);
  AssetStore store(packed.entries, damaged);
  EXPECT_FALSE(store.lookup("/index.html"));

  AssetStore truncated(packed.entries, std::string_view(packed.packed.blob).substr(0, 3));
  EXPECT_FALSE(truncated.lookup("/index.html"));
}

TEST(AssetStore, AMissingFolderIsAnError) {
  test::TempDir dist;
  EXPECT_FALSE(pack_folder(dist / "dist"));
}

TEST(AssetStore, TheEmbeddedStoreHoldsTheFrontEndItWasBuiltFrom) {
  const fs::path dist = ZARN_EMBEDDED_DIST;
  const AssetStore& store = embedded_store();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const auto path = "/" + fs::relative(entry.path(), dist).generic_string();
    auto asset = store.lookup(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, test::read_file(entry.path())) << path;
  }
  EXPECT_EQ(store.entries().size(), files);
  EXPECT_TRUE(store.find("/index.html"));
  EXPECT_TRUE(store.find("/settings.html"));
}

TEST(AssetStore, MimeTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-B6VehFtU.js", "text/javascript"},
      {"/a.MJS", "text/javascript"},
      {"/assets/index-BVbYnWHF.css", "text/css"},
      {"/assets/background-static-hRD6TdBU.png", "image/png"},
      {"/assets/background-DLFuHNDx.mp4", "video/mp4"},
      {"/fonts/x.woff2", "font/woff2"},
      {"/icon.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/noextension", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_for_path(path), mime) << path;
}

TEST(AssetStore, TheIndexSourceQuotesAnyFileName) {
  PackedAssets packed;
  packed.entries.push_back({"/we\"ird\\?\n.js", "text/javascript", 0, 0, 0});
  const auto source = render_index_source(packed, "/build/dir \"q\"/blob.bin");
  EXPECT_NE(source.find(R"("/we\042ird\134\077\012.js")"), std::string::npos) << source;
  // The assembler reads the path as a quoted string inside the C++ literal.
  EXPECT_NE(source.find(R"(.incbin \042/build/dir \134\042q\134\042/blob.bin\042)"),
            std::string::npos)
      << source;
}

}  // namespace
}  // namespace zarn::assets
