#include <gtest/gtest.h>

#include <filesystem>

#include "dll_fixture.hpp"
#include "server_catalog/server_catalog.hpp"
#include "support/temp_dir.hpp"

namespace zarn::server_catalog {
namespace {

using test::fixture_folder;

ServerCatalog expected_catalog() {
  return {7,
          8484,
          {{"Main Server", "Main", "DDoS protected - Recommended", 0, Ipv4Address{11, 0, 0, 1},
            false, ServerEntryKind::Main},
           {"Proxy Frankfurt", "Frankfurt", "Routed through Frankfurt", 12,
            Ipv4Address{11, 0, 0, 2}, true, ServerEntryKind::Proxy},
           {"Secondary Server", "Secondary", "Direct connection", 23, Ipv4Address{11, 0, 0, 3},
            true, ServerEntryKind::Secondary}}};
}

TEST(CatalogDll, ReadsTheCatalogFromBoth32And64BitImages) {
  for (const char* name : {"good64", "good32"}) {
    EXPECT_EQ(load_server_catalog(GameFolder(fixture_folder(name).string())), expected_catalog()) << name;
  }
}

TEST(CatalogDll, AnythingWrongGivesTheFallbackCatalog) {
  const ServerCatalog fallback = fallback_server_catalog();
  for (const char* name : {"byte_order_mark", "other_id", "other_type", "empty_resource", "oversized"}) {
    EXPECT_EQ(load_server_catalog(GameFolder(fixture_folder(name).string())), fallback) << name;
  }
  zarn::test::TempDir empty;
  EXPECT_EQ(load_server_catalog(GameFolder(empty.path().string())), fallback) << "no dinput8.dll";
  EXPECT_EQ(load_server_catalog(GameFolder((empty / "missing").string())), fallback) << "no game folder";
  EXPECT_EQ(load_server_catalog(GameFolder("")), fallback) << "empty path";

  zarn::test::TempDir folder_as_dll;
  std::filesystem::create_directory(folder_as_dll / "dinput8.dll");
  EXPECT_EQ(load_server_catalog(GameFolder(folder_as_dll.path().string())), fallback) << "a folder";

  zarn::test::TempDir not_an_image;
  not_an_image.write("dinput8.dll", test::catalog_json_text());
  EXPECT_EQ(load_server_catalog(GameFolder(not_an_image.path().string())), fallback) << "JSON, not a DLL";
}

TEST(CatalogDll, FallbackHasOneMainEntryWithoutHost) {
  ServerCatalog fallback = fallback_server_catalog();
  EXPECT_EQ(fallback.server_list_version, 2u);
  EXPECT_EQ(fallback.login_port, 8484);
  ASSERT_EQ(fallback.entries.size(), 1u);
  EXPECT_EQ(fallback.entries[0].selection, 0u);
  EXPECT_EQ(fallback.entries[0].label, "Main Server");
  EXPECT_EQ(fallback.entries[0].description, "DDoS protected - Recommended");
  EXPECT_FALSE(fallback.entries[0].host.has_value());
  EXPECT_FALSE(fallback.entries[0].probe);
}

}  // namespace
}  // namespace zarn::server_catalog
