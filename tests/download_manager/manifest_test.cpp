#include "download_manager/manifest.hpp"

#include <gtest/gtest.h>

namespace zarn::download_manager {
namespace {

const std::string SHA = "0123456789abcdef0123456789abcdef01234567";

Json parse(std::string_view text) {
  auto j = json::parse_strict(text);
  EXPECT_TRUE(j) << j.error();
  return j ? *j : Json();
}

std::string written(const GameFile& f) { return to_json(f).dump(); }

TEST(ManifestRecords, FourKeyEntryReadsWithDefaultsAndWritesTheFixedKeys) {
  auto f = read_game_file(
      parse(R"({"path":"Data.wz","size":12,"sha1":")" + SHA + R"(","required":true})"));
  ASSERT_TRUE(f) << f.error();
  EXPECT_FALSE(f->optional);
  EXPECT_FALSE(f->split_parts);
  EXPECT_FALSE(f->verify_mode);
  EXPECT_FALSE(f->build);
  EXPECT_EQ(written(*f),
            R"({"path":"Data.wz","size":12,"sha1":")" + SHA +
                R"(","required":true,"optional":false,"split_parts":null,"verify_mode":null})");
}

TEST(ManifestRecords, NullableFieldsAndUnknownKeys) {
  const std::string base = R"("path":"a","size":1,"sha1":"x","required":false)";
  struct Case {
    std::string extra;
    std::string written_tail;  // what follows "optional" in the written form
  };
  const Case cases[] = {
      {R"(,"build":null)", R"("split_parts":null,"verify_mode":null})"},
      {R"(,"verify_mode":null,"split_parts":null)", R"("split_parts":null,"verify_mode":null})"},
      {R"(,"comment":{"any":[1,2]},"Build":5)", R"("split_parts":null,"verify_mode":null})"},
      {R"(,"split_parts":[])", R"("split_parts":[],"verify_mode":null})"},
      {R"(,"verify_mode":"size_only","build":7)",
       R"("split_parts":null,"verify_mode":"size_only","build":7})"},
      {R"(,"split_parts":[{"sha1":"s","size":3,"part_number":1}])",
       R"("split_parts":[{"part_number":1,"size":3,"sha1":"s"}],"verify_mode":null})"},
  };
  for (const auto& c : cases) {
    auto f = read_game_file(parse("{" + base + c.extra + "}"));
    ASSERT_TRUE(f) << c.extra << ": " << f.error();
    EXPECT_EQ(written(*f), R"({"path":"a","size":1,"sha1":"x","required":false,"optional":false,)" +
                               c.written_tail)
        << c.extra;
  }
}

TEST(ManifestRecords, WrittenFormReadsBackToTheSameRecord) {
  Manifest m{"v1.2 \"beta\"",
             {{"Data.wz", 10, SHA, true, false, std::nullopt, std::nullopt, std::nullopt},
              {"zarn-launcher.exe", 99, SHA, true, true, std::vector<SplitPart>{}, "size_only", 42},
              {"sub\\Big.wz", 1u << 31, "ABC", false, true,
               std::vector<SplitPart>{{2, 5, "b"}, {1, 7, "a"}}, "other", std::nullopt}}};
  auto back = read_manifest(parse(to_json(m).dump()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);
  auto list = read_game_file_list(parse(to_json(m.files).dump()));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, m.files);
}

TEST(ManifestRecords, BadValuesFailTheWholeRead) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"path":"a","required":true})", "missing field `size`"},
      {R"({"path":"a","size":-1,"sha1":"x","required":true})",
       "invalid value: integer `-1`, expected u64 for field `size`"},
      {R"({"path":"a","size":1.5,"sha1":"x","required":true})",
       "invalid type: floating point `1.5`, expected u64 for field `size`"},
      {R"({"path":"a","size":1,"sha1":"x","required":true,"optional":null})",
       "invalid type: null, expected a boolean for field `optional`"},
      {R"({"path":null,"size":1,"sha1":"x","required":true})",
       "invalid type: null, expected a string for field `path`"},
      {R"({"path":"a","size":1,"sha1":"x","required":true,"split_parts":[{"part_number":4294967296,"size":1,"sha1":"s"}]})",
       "invalid value: integer `4294967296`, expected u32 for field `part_number` in "
       "`split_parts[0]` for field `split_parts`"},
      {R"({"path":"a","size":1,"sha1":"x","required":"yes"})",
       "invalid type: string \"yes\", expected a boolean for field `required`"},
      {R"("Data.wz")", "invalid type: string \"Data.wz\", expected struct GameFile"},
      {R"(["a",1,"x"])", "invalid length 3, expected struct GameFile with 8 elements"},
      {R"(["a",1,"x",true,false,null,null,null,1])",
       "invalid length 9, expected struct GameFile with 8 elements"},
  };
  for (const auto& [text, error] : cases) {
    auto f = read_game_file(parse(text));
    ASSERT_FALSE(f) << text;
    EXPECT_EQ(f.error(), error) << text;
  }
}

TEST(ManifestRecords, ValueErrorsInDocumentOrderComeBeforeMissingFields) {
  EXPECT_EQ(read_game_file(parse(R"({"sha1":1,"size":"x"})")).error(),
            "invalid type: integer `1`, expected a string for field `sha1`");
  EXPECT_EQ(read_game_file(parse(R"({"required":true,"size":"x"})")).error(),
            "invalid type: string \"x\", expected u64 for field `size`");
}

TEST(ManifestRecords, PositionalFormTakesTrailingDefaults) {
  auto f = read_game_file(parse(R"(["Data.wz",5,"ABCDEF",true])"));
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->path, "Data.wz");
  EXPECT_EQ(f->sha1, "ABCDEF");  // read unchanged, upper case and all
  EXPECT_FALSE(f->optional);
  auto full = read_game_file(parse(R"(["a",1,"x",false,true,[[3,4,"p"]],"size_only",9])"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->split_parts->at(0), (SplitPart{3, 4, "p"}));
  EXPECT_EQ(full->build, 9u);
  auto m = read_manifest(parse(R"(["v",[]])"));
  ASSERT_TRUE(m);
  EXPECT_EQ(read_manifest(parse(R"(["v"])")).error(),
            "invalid length 1, expected struct Manifest with 2 elements");
  EXPECT_EQ(read_split_part(parse("[1,2]")).error(),
            "invalid length 2, expected struct SplitPart with 3 elements");
}

TEST(ManifestText, StrictDocumentRules) {
  const std::string entry = R"({"path":"a","size":1,"sha1":"x","required":true})";
  auto ok = parse_manifest_text(R"( {"version":"1","files":[)" + entry + "]} \n");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->files.size(), 1u);

  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":"1","version":"2","files":[]})", "duplicate field `version`"},
      {R"({"version":"1"})", "missing field `files`"},
      {R"({"files":[],"version":3})",
       "invalid type: integer `3`, expected a string for field `version`"},
      {R"({"version":"1","files":[)" + entry + R"(,{"path":"b"}]})",
       "missing field `size` in `files[1]` for field `files`"},
  };
  for (const auto& [text, error] : cases) {
    auto m = parse_manifest_text(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error(), error) << text;
  }
  for (std::string bad :
       {"", "not json", R"({"version":"1","files":[]} x)", R"({"version":"1","files":[]}{})"}) {
    EXPECT_FALSE(parse_manifest_text(bad)) << bad;
  }
}

TEST(ManifestRecords, LauncherEntryIsRecognisedInAnyLetterCase) {
  for (std::string p : {"zarn-launcher.exe", "ZARN-Launcher.EXE"})
    EXPECT_TRUE(is_launcher_entry({.path = p}));
  for (std::string p : {"sub/zarn-launcher.exe", "zarn-launcher.exe.old", "zarn_launcher.exe"})
    EXPECT_FALSE(is_launcher_entry({.path = p}));
}

TEST(ManifestText, WrittenTextIsTheDumpOfTheWrittenDocument) {
  GameFile plain{.path = "Data/a.img", .size = 3, .sha1 = "x", .required = true};
  GameFile full{.path = "Data/\"quoted\"\\\n\x01 name",
                .size = 18446744073709551615u,
                .sha1 = std::string(40, 'a'),
                .optional = true,
                .split_parts = std::vector<SplitPart>{{1, 2, "p"}, {2, 3, "q\t"}},
                .verify_mode = "size_only",
                .build = 7};
  const std::vector<std::vector<GameFile>> lists = {{}, {plain}, {full, plain, full}};
  for (const auto& files : lists) {
    auto list = written_text(files);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(*list, to_json(files).dump());
    Manifest manifest{"v\"1", files};
    auto text = written_text(manifest);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, to_json(manifest).dump());
    EXPECT_EQ(parse_manifest_text(*text), manifest);
  }
}

}  // namespace
}  // namespace zarn::download_manager
