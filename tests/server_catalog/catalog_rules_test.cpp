#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fmt/format.h>

#include "server_catalog/server_catalog.hpp"

namespace zarn::server_catalog {
namespace {

Json entry(std::uint32_t selection, std::string code, std::string host, std::string kind,
           bool probe) {
  return Json{{"selection", selection}, {"code", std::move(code)}, {"label", "Server label"},
              {"shortLabel", "Short"},  {"description", "One line"}, {"host", std::move(host)},
              {"kind", std::move(kind)}, {"probe", probe}};
}

Json main_entry() { return entry(0, "MAIN", "11.0.0.1", "main", false); }
Json proxy_entry(std::uint32_t selection, std::string code, std::string host) {
  return entry(selection, std::move(code), std::move(host), "proxy", true);
}
Json secondary_entry() { return entry(23, "SECONDARY", "11.0.0.3", "secondary", true); }

Json base_document() {
  return Json{{"schemaVersion", 2},
              {"serverListVersion", 3},
              {"loginPort", 8484},
              {"servers", Json::array({main_entry(), proxy_entry(7, "P07", "11.0.0.2")})}};
}

// A document with `count` entries: the main one and proxies 1, 2, ... (skipping 5 and 6).
Json document_with_entries(std::size_t count) {
  Json doc = base_document();
  doc["servers"] = Json::array({main_entry()});
  std::uint32_t selection = 0;
  while (doc["servers"].size() < count) {
    ++selection;
    if (selection == 5 || selection == 6) continue;
    doc["servers"].push_back(proxy_entry(selection, fmt::format("P{:03}", selection % 1000),
                                         fmt::format("11.1.{}.{}", selection / 200, selection % 200 + 1)));
  }
  return doc;
}

using Mutation = std::function<void(Json&)>;

Mutation set_entry(std::size_t index, std::string key, Json value) {
  return [=](Json& d) { d["servers"][index][key] = value; };
}
Mutation set_top(std::string key, Json value) {
  return [=](Json& d) { d[key] = value; };
}
Mutation servers(Json list) {
  return [=](Json& d) { d["servers"] = list; };
}

struct Case {
  const char* name;
  Mutation change;
  bool accepted;
};

const std::string U0085 = "\xC2\x85";

TEST(CatalogRules, EachDocumentIsAcceptedOrFallsBack) {
  const Case cases[] = {
      {"base document", [](Json&) {}, true},
      {"schema version 1", set_top("schemaVersion", 1), true},
      {"schema version 3", set_top("schemaVersion", 3), false},
      {"schema version 0", set_top("schemaVersion", 0), false},
      {"list version 1", set_top("serverListVersion", 1), false},
      {"list version 2", set_top("serverListVersion", 2), true},
      {"login port 8485", set_top("loginPort", 8485), false},
      {"login port beyond 16 bits", set_top("loginPort", 8484 + 65536), false},
      {"login port as text", set_top("loginPort", "8484"), false},
      {"254 entries", [](Json& d) { d = document_with_entries(254); }, true},
      {"255 entries", [](Json& d) { d = document_with_entries(255); }, false},
      {"no entries", servers(Json::array()), false},
      {"servers not a list", set_top("servers", Json::object()), false},
      {"extra catalog key", set_top("comment", "x"), false},
      {"missing catalog key", [](Json& d) { d.erase("loginPort"); }, false},
      {"extra entry key", set_entry(1, "region", "eu"), false},
      {"missing entry key", [](Json& d) { d["servers"][1].erase("probe"); }, false},
      {"negative selection", set_entry(1, "selection", -1), false},
      {"fractional selection", set_entry(1, "selection", 7.5), false},
      {"probe as number", set_entry(1, "probe", 1), false},
      {"unknown kind", set_entry(1, "kind", "backup"), false},
      {"kind in capitals", set_entry(1, "kind", "Proxy"), false},
      // Secondary entries need schema 2.
      {"secondary under schema 2", servers({main_entry(), secondary_entry()}), true},
      {"secondary under schema 1",
       [](Json& d) {
         d["schemaVersion"] = 1;
         d["servers"] = {main_entry(), secondary_entry()};
       },
       false},
      {"secondary not probed", servers({main_entry(), entry(23, "SECONDARY", "11.0.0.3", "secondary", false)}), false},
      {"secondary on selection 24", servers({main_entry(), entry(24, "SECONDARY", "11.0.0.3", "secondary", true)}), false},
      {"two secondaries",
       servers({main_entry(), secondary_entry(), entry(24, "SECOND", "11.0.0.4", "secondary", true)}),
       false},
      // Proxy codes.
      {"proxy code P and two digits", set_entry(1, "code", "P07"), true},
      {"proxy code P and three digits", set_entry(1, "code", "P123"), true},
      {"proxy code P and one digit", set_entry(1, "code", "P7"), false},
      {"proxy code P and four digits", set_entry(1, "code", "P1234"), false},
      {"proxy code P and a letter", set_entry(1, "code", "P0A"), false},
      {"proxy code lower-case p", set_entry(1, "code", "p07"), false},
      {"proxy not probed", set_entry(1, "probe", false), false},
      {"proxy on selection 0", servers({proxy_entry(0, "P00", "11.0.0.2")}), false},
      {"lower-case code equal to an earlier one",
       servers({main_entry(), proxy_entry(7, "P07", "11.0.0.2"), entry(8, "p07", "11.0.0.4", "proxy", true)}),
       false},
      // The main entry.
      {"main written with code main", set_entry(0, "code", "main"), false},
      {"main probed", set_entry(0, "probe", true), false},
      {"no main entry", servers({proxy_entry(7, "P07", "11.0.0.2")}), false},
      {"main on selection 1", servers({entry(1, "MAIN", "11.0.0.1", "main", false)}), false},
      // Selections.
      {"selections 0, 1, 7",
       servers({main_entry(), proxy_entry(1, "P01", "11.0.0.2"), proxy_entry(7, "P07", "11.0.0.4")}),
       true},
      {"selections 0, 7, 1",
       servers({main_entry(), proxy_entry(7, "P07", "11.0.0.2"), proxy_entry(1, "P01", "11.0.0.4")}),
       false},
      {"selection repeated",
       servers({main_entry(), proxy_entry(7, "P07", "11.0.0.2"), proxy_entry(7, "P08", "11.0.0.4")}),
       false},
      {"selection 5", set_entry(1, "selection", 5), false},
      {"selection 6", set_entry(1, "selection", 6), false},
      {"selection 255", set_entry(1, "selection", 255), true},
      {"selection 256", set_entry(1, "selection", 256), false},
      // Hosts.
      {"host with a leading zero", set_entry(1, "host", "11.0.0.02"), false},
      {"host with three octets", set_entry(1, "host", "11.0.2"), false},
      {"host with five octets", set_entry(1, "host", "11.0.0.2.1"), false},
      {"host with a leading blank", set_entry(1, "host", " 11.0.0.2"), false},
      {"host with an octet above 255", set_entry(1, "host", "11.0.0.256"), false},
      {"host as a name", set_entry(1, "host", "game.example"), false},
      {"host empty", set_entry(1, "host", ""), false},
      {"host with a trailing dot", set_entry(1, "host", "11.0.0.2."), false},
      {"host with a port", set_entry(1, "host", "11.0.0.2:8484"), false},
      {"private host 10/8", set_entry(1, "host", "10.1.2.3"), false},
      {"private host 172.16/12", set_entry(1, "host", "172.31.255.255"), false},
      {"public host just above 172.16/12", set_entry(1, "host", "172.32.0.1"), true},
      {"private host 192.168/16", set_entry(1, "host", "192.168.1.1"), false},
      {"shared host 100.64/10", set_entry(1, "host", "100.127.0.1"), false},
      {"public host just above 100.64/10", set_entry(1, "host", "100.128.0.1"), true},
      {"loopback host", set_entry(1, "host", "127.0.0.1"), false},
      {"this-network host", set_entry(1, "host", "0.1.2.3"), false},
      {"link-local host", set_entry(1, "host", "169.254.10.10"), false},
      {"documentation host 192.0.2/24", set_entry(1, "host", "192.0.2.9"), false},
      {"documentation host 203.0.113/24", set_entry(1, "host", "203.0.113.9"), false},
      {"benchmarking host 198.19/16", set_entry(1, "host", "198.19.0.1"), false},
      {"public host just above 198.18/15", set_entry(1, "host", "198.20.0.1"), true},
      {"multicast host", set_entry(1, "host", "224.0.0.1"), false},
      {"broadcast host", set_entry(1, "host", "255.255.255.255"), false},
      {"public host 223.255.255.255", set_entry(1, "host", "223.255.255.255"), true},
      {"two entries on one address", set_entry(1, "host", "11.0.0.1"), false},
      // Display texts.
      {"label of 64 bytes", set_entry(1, "label", std::string(64, 'a')), true},
      {"label of 65 bytes", set_entry(1, "label", std::string(65, 'a')), false},
      {"multi-byte label of 64 bytes", set_entry(1, "label", std::string(32, 'x') + [] {
         std::string s;
         for (int i = 0; i < 16; ++i) s += "\xC3\xA9";  // 16 x U+00E9, 2 bytes each
         return s;
       }()), true},
      {"multi-byte label of 66 bytes", set_entry(1, "label", [] {
         std::string s;
         for (int i = 0; i < 33; ++i) s += "\xC3\xA9";
         return s;
       }()), false},
      {"empty label", set_entry(1, "label", ""), false},
      {"label with a leading blank", set_entry(1, "label", " Proxy"), false},
      {"label with a trailing no-break space", set_entry(1, "label", "Proxy\xC2\xA0"), false},
      {"label with an inner blank", set_entry(1, "label", "Proxy One"), true},
      {"label with a tab", set_entry(1, "label", "Proxy\tOne"), false},
      {"label with U+0085 inside", set_entry(1, "label", "Proxy" + U0085 + "One"), false},
      {"label with U+007F", set_entry(1, "label", "Proxy\x7FOne"), false},
      {"label with U+00A0 inside", set_entry(1, "label", "Proxy\xC2\xA0One"), true},
      {"short label of 24 bytes", set_entry(1, "shortLabel", std::string(24, 's')), true},
      {"short label of 25 bytes", set_entry(1, "shortLabel", std::string(25, 's')), false},
      {"description of 128 bytes", set_entry(1, "description", std::string(128, 'd')), true},
      {"description of 129 bytes", set_entry(1, "description", std::string(129, 'd')), false},
      {"description with a line feed", set_entry(1, "description", "one\ntwo"), false},
  };
  for (const Case& c : cases) {
    Json doc = base_document();
    c.change(doc);
    auto decoded = decode_server_catalog(doc.dump());
    EXPECT_EQ(decoded.has_value(), c.accepted)
        << c.name << (decoded ? std::string() : ": " + decoded.error());
  }
}

TEST(CatalogRules, ByteLevelDocumentsFallBack) {
  const std::string good = base_document().dump();
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + good},
      {"text after the object", good + " {}"},
      {"duplicate key", R"({"schemaVersion":2,"schemaVersion":2,"serverListVersion":3,"loginPort":8484,"servers":[]})"},
      {"not JSON", "schemaVersion=2"},
      {"invalid UTF-8 in a label", [] {
         Json d = base_document();
         std::string s = d.dump();
         auto at = s.find("Server label");
         s.replace(at, 6, "Serv\xFF\xFE");
         return s;
       }()},
      {"empty", ""},
      {"over 64 KiB", good + std::string(65536, ' ')},
      {"top-level array of the wrong length", R"([2, 3, 8484])"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decode_server_catalog(c.bytes).has_value()) << c.name;
  }
}

TEST(CatalogRules, ArrayFormsDecodeLikeObjects) {
  Json as_arrays = Json::array(
      {2, 3, 8484,
       Json::array({Json::array({0, "MAIN", "Main", "Main", "Line", "11.0.0.1", "main", false}),
                    Json::array({7, "P07", "Proxy", "Px", "Line", "11.0.0.2", "proxy", true})})});
  auto decoded = decode_server_catalog(as_arrays.dump());
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->entries.size(), 2u);
  EXPECT_EQ(decoded->server_list_version, 3u);
  EXPECT_EQ(decoded->entries[1].selection, 7u);
  EXPECT_EQ(decoded->entries[1].short_label, "Px");
  EXPECT_EQ(decoded->entries[1].host, (Ipv4Address{11, 0, 0, 2}));

  Json short_entry = as_arrays;
  short_entry[3][1].erase(7);
  EXPECT_FALSE(decode_server_catalog(short_entry.dump()));
  Json mixed = base_document();
  mixed["servers"][1] = as_arrays[3][1];
  EXPECT_TRUE(decode_server_catalog(mixed.dump()));
}

TEST(CatalogRules, AcceptedDocumentKeepsEntriesInOrder) {
  Json doc = base_document();
  doc["servers"] = {main_entry(), proxy_entry(7, "P07", "11.0.0.2"), secondary_entry()};
  doc["servers"][2]["label"] = "Zweiter Server \xC3\xBC";
  auto decoded = decode_server_catalog(doc.dump());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->login_port, 8484);
  ASSERT_EQ(decoded->entries.size(), 3u);
  EXPECT_EQ(decoded->entries[0].kind, ServerEntryKind::Main);
  EXPECT_EQ(decoded->entries[2].kind, ServerEntryKind::Secondary);
  EXPECT_EQ(decoded->entries[2].label, "Zweiter Server \xC3\xBC");
  EXPECT_EQ(decoded->entries[2].host, (Ipv4Address{11, 0, 0, 3}));
}

TEST(CatalogRules, PublicViewLeavesOutHostsAndPort) {
  auto decoded = decode_server_catalog(base_document().dump());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(public_server_catalog_json(*decoded).dump(),
            R"({"serverListVersion":3,"servers":[)"
            R"({"id":0,"kind":"main","label":"Server label","short":"Short","description":"One line","probe":false},)"
            R"({"id":7,"kind":"proxy","label":"Server label","short":"Short","description":"One line","probe":true}]})");
  EXPECT_EQ(public_server_catalog_json(fallback_server_catalog()).dump(),
            R"({"serverListVersion":2,"servers":[{"id":0,"kind":"main","label":"Main Server",)"
            R"("short":"Main Server","description":"DDoS protected - Recommended","probe":false}]})");
}

}  // namespace
}  // namespace zarn::server_catalog
