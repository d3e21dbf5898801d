#include <gtest/gtest.h>

#include "../main/call_helpers.hpp"
#include "dll_fixture.hpp"
#include "support/test_commands.hpp"
#include "support/temp_dir.hpp"

namespace zarn::server_catalog {
namespace {

using zarn::test::call_from_main;
using zarn::test::TempDir;

TEST(ServerCommands, CatalogForTheFrontEnd) {
  TempDir empty;
  auto fallback = call_from_main("get_server_catalog", {{"gamePath", empty.path().string()}});
  ASSERT_TRUE(fallback.ok) << fallback.body;
  EXPECT_EQ(
      fallback.body,
      R"({"serverListVersion":2,"servers":[{"id":0,"kind":"main","label":"Main Server",)"
      R"("short":"Main Server","description":"DDoS protected - Recommended","probe":false}]})");

  auto installed =
      call_from_main("get_server_catalog", {{"gamePath", test::fixture_folder("good64").string()}});
  ASSERT_TRUE(installed.ok) << installed.body;
  Json view = Json::parse(installed.body);
  EXPECT_EQ(view["serverListVersion"], 7);
  ASSERT_EQ(view["servers"].size(), 3u);
  EXPECT_EQ(view["servers"][1].dump(),
            R"({"id":12,"kind":"proxy","label":"Proxy Frankfurt","short":"Frankfurt",)"
            R"("description":"Routed through Frankfurt","probe":true})");
  EXPECT_EQ(installed.body.find("11.0.0"), std::string::npos) << "no host reaches the page";
}

TEST(ServerCommands, SelectionRoundTrip) {
  TempDir game;
  test::install_fixture(game, "good64");
  std::string folder = game.path().string();
  auto current = call_from_main("get_current_server", {{"gamePath", folder}});
  EXPECT_TRUE(current.ok);
  EXPECT_EQ(current.body, "0");

  auto set = call_from_main("set_server_selection", {{"gamePath", folder}, {"server", 23}});
  EXPECT_TRUE(set.ok) << set.body;
  EXPECT_EQ(set.body, "null");
  EXPECT_EQ(call_from_main("get_current_server", {{"gamePath", folder}}).body, "23");

  auto absent = call_from_main("set_server_selection", {{"gamePath", folder}, {"server", 5}});
  EXPECT_FALSE(absent.ok);
  EXPECT_EQ(absent.body, "Server selection is not present in the installed DLL catalog");

  auto bad_arg = call_from_main("set_server_selection", {{"gamePath", folder}, {"server", -1}});
  EXPECT_FALSE(bad_arg.ok);
  EXPECT_EQ(call_from_main("get_current_server", {{"gamePath", folder}}).body, "23")
      << "nothing ran";
}

TEST(ServerCommands, PingWithoutNetwork) {
  TempDir empty;
  auto main_entry =
      call_from_main("ping_server", {{"gamePath", empty.path().string()}, {"server", 0}});
  EXPECT_TRUE(main_entry.ok);
  EXPECT_EQ(main_entry.body, "null") << "the main entry is never probed";

  auto installed_main = call_from_main(
      "ping_server", {{"gamePath", test::fixture_folder("good64").string()}, {"server", 0}});
  EXPECT_EQ(installed_main.body, "null");

  auto absent =
      call_from_main("ping_server", {{"gamePath", empty.path().string()}, {"server", 12}});
  EXPECT_FALSE(absent.ok);
  EXPECT_EQ(absent.body, "Server selection is not present in the installed DLL catalog");
}

TEST(ServerCommands, OpenUrlRefusesOtherSchemesBeforeStartingAnything) {
  for (const char* url : {"HTTPS://example.com", "Http://example.com", " https://example.com",
                          "file:///etc/passwd", "javascript:alert(1)", "https:/x", ""}) {
    auto refused = call_from_main("open_url", {{"url", url}});
    EXPECT_FALSE(refused.ok) << url;
    EXPECT_EQ(refused.body, "Only http and https URLs are allowed") << url;
  }
}

}  // namespace
}  // namespace zarn::server_catalog
