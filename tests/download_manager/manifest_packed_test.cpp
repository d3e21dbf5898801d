#include "download_manager/manifest_packed.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "download_manager/manifest_path.hpp"

namespace zarn::download_manager {
namespace {

const std::string DIGEST = "0123456789abcdef0123456789abcdefdeadbeef";

// Every field at the edges of its packing: digests that are and are not packed as bytes, the
// empty and absent forms of each optional member, numbers at their widths.
std::vector<GameFile> edge_entries() {
  std::string upper = DIGEST;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string mixed = DIGEST;
  mixed[39] = 'F';
  return {
      {.path = "Data/a.img", .size = 0, .sha1 = DIGEST, .required = true},
      {.path = "b", .size = 127, .sha1 = upper, .optional = true},
      {.path = "c", .size = 128, .sha1 = mixed},
      {.path = "d", .size = 1, .sha1 = DIGEST.substr(0, 39)},
      {.path = "e", .size = 2, .sha1 = DIGEST + "0"},
      {.path = "f", .size = 3, .sha1 = std::string(40, 'g')},
      {.path = "g", .size = 4, .sha1 = ""},
      {.path = std::string("nul\0inside/\xc3\xa9t\xc3\xa9", 16),
       .size = 18446744073709551615u,
       .sha1 = DIGEST,
       .required = true,
       .optional = true,
       .split_parts = std::vector<SplitPart>{{1, 300, DIGEST}, {4294967295u, 0, "x\t"}},
       .verify_mode = "size_only",
       .build = 0},
      {.path = "", .size = 5, .sha1 = DIGEST, .split_parts = std::vector<SplitPart>{}},
      {.path = "h", .size = 6, .sha1 = DIGEST, .verify_mode = "", .build = 18446744073709551615u},
  };
}

// Enough entries to fill several blocks, each path of its own.
std::vector<GameFile> many_entries(std::size_t count) {
  std::vector<GameFile> files;
  for (std::size_t i = 0; i < count; ++i)
    files.push_back({.path = "Data/Pack/File-" + std::to_string(i) + ".img",
                     .size = i * 977,
                     .sha1 = i % 3 == 0 ? DIGEST : std::to_string(i),
                     .required = i % 2 == 0,
                     .build = i % 5 == 0 ? std::optional<std::uint64_t>(i) : std::nullopt});
  return files;
}

TEST(PackedFiles, EveryEntryUnpacksToTheRecordItWasPackedFrom) {
  for (const auto& files : {std::vector<GameFile>{}, edge_entries(), many_entries(3'000)}) {
    const PackedFiles packed_files = packed(files);
    ASSERT_EQ(packed_files.size(), files.size());
    std::vector<GameFile> walked;
    packed_files.each([&](const GameFile& entry, std::size_t index, PackedFiles::Place place) {
      EXPECT_EQ(index, walked.size());
      EXPECT_EQ(packed_files.at(place), entry);
      walked.push_back(entry);
      return true;
    });
    EXPECT_EQ(walked, files);
    EXPECT_EQ(PackedFiles(packed_files).unpacked(), files);
    Manifest manifest{"v\"1", files};
    auto text = written_text(PackedManifest{manifest.version, packed_files});
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, to_json(manifest).dump());
  }
}

// The packed reading answers what the records' reading answers, value or error text, whichever
// way the text or document comes.
TEST(PackedFiles, ReadLikeTheRecords) {
  const std::string entry = R"({"path":"a","size":1,"sha1":"x","required":true})";
  const std::string texts[] = {
      R"({"version":"1","files":[)" + entry + "," + to_json(edge_entries()).dump() + "]}",
      R"({"version":"1","files":[)" + to_json(edge_entries()[7]).dump() + "," + entry + "]}",
      R"(["1",[["p",1,"s",false,false,null,null]]])",
      R"({"version":"1","version":"2","files":[]})",
      R"({"version":"1"})",
      R"({"files":[],"version":3})",
      R"({"version":"1","files":[)" + entry + R"(,{"path":"b"}]})",
      R"({"version":"1","files":[)" + entry + R"(,{"path":"b","size":-1}]})",
      R"({"version":"1","files":{"path":"a"}})",
      R"({"version":"1","files":[)" + entry + R"(,7]})",
      R"({"version":"1","files":[)" + entry + R"(]} x)",
      "",
  };
  for (const auto& text : texts) {
    auto records = parse_manifest_text(text);
    auto packed_manifest = parse_packed_manifest_text(text);
    ASSERT_EQ(records.has_value(), packed_manifest.has_value()) << text;
    if (records) {
      EXPECT_EQ(unpacked(*packed_manifest), *records) << text;
    } else {
      EXPECT_EQ(packed_manifest.error(), records.error()) << text;
    }
    auto document = json::parse_strict(text);
    if (!document) continue;
    auto from_document = json::read_record<PackedManifest>(*document);
    ASSERT_EQ(from_document.has_value(), records.has_value()) << text;
    if (records) {
      EXPECT_EQ(unpacked(*from_document), *records) << text;
    } else {
      EXPECT_EQ(from_document.error(), records.error()) << text;
    }
  }
}

// Repeats are found among the packed entries as among the records: the same refusal, the same
// entries kept; among thousands of files, where the table of files is crowded.
TEST(PackedFiles, RepeatsAreFoundAsAmongTheRecords) {
  const GameFile map{"data/Map.wz", 3, DIGEST, true};
  GameFile spelled = map;
  spelled.path = "DATA\\map.wz. ";
  GameFile other_size = map;
  other_size.size = 4;
  auto crowded = many_entries(5'000);
  for (std::size_t i = 0; i < 5'000; i += 7) {
    GameFile again = crowded[i];
    again.path = "data//PACK/file-" + std::to_string(i) + ".IMG";
    crowded.push_back(again);
  }
  auto crowded_refused = crowded;
  crowded_refused.push_back(crowded[4'321]);
  crowded_refused.back().required = !crowded_refused.back().required;
  crowded_refused.push_back(other_size);
  const std::vector<GameFile> lists[] = {
      {},
      {map, spelled, map},
      {map, {"../a.wz", 1, "x"}, {"../a.wz", 2, "y"}, other_size},
      {map, spelled, other_size},
      crowded,
      crowded_refused,
  };
  for (const auto& files : lists) {
    const PackedFiles packed_files = packed(files);
    EXPECT_EQ(repeated_packed_file(packed_files), repeated_file(files)) << files.size();
    EXPECT_EQ(without_packed_repeats(packed_files).unpacked(), without_repeats(files))
        << files.size();
  }
  EXPECT_EQ(without_repeats(crowded).size(), 5'000u);
  EXPECT_EQ(repeated_file(crowded_refused),
            "Refused manifest entry Data/Pack/File-4321.img: the path is listed twice");
}

}  // namespace
}  // namespace zarn::download_manager
