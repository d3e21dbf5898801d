#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "common/json_events.hpp"
#include "json_trace.hpp"

namespace zarn {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, RefusesWhatThePermissiveParserAccepts) {
  struct Case {
    std::string text;
    std::string error_fragment;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"b":1,"c":{"b":2},"b":3}})", "duplicate field `b`"},
      {nested(129), "recursion limit"},
      {R"({"a":1,})", "parse error"},
      {"", "parse error"},
      {"{} trailing", "parse error"},
  };
  for (const auto& c : cases) {
    auto r = json::parse_strict(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().find(c.error_fragment), std::string::npos) << c.text << " -> " << r.error();
  }
}

TEST(StrictJson, AcceptsSameKeyInSiblingObjectsAndFullDepth) {
  EXPECT_TRUE(json::parse_strict(R"([{"a":1},{"a":2}])").has_value());
  EXPECT_TRUE(json::parse_strict(R"({"a":{"a":{"a":1}}})").has_value());
  EXPECT_TRUE(json::parse_strict(nested(128)).has_value());
}

// Objects of many members take another road to find a repeated key than small ones.
std::string wide_object(int members, const std::string& last_key) {
  std::string text = "{";
  for (int i = 0; i < members; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return text + "\"" + last_key + "\":null}";
}

TEST(StrictJson, ErrorTextsAreTheReadersOwnWhicheverRuleFails) {
  std::string mixed_depth;
  for (int i = 0; i < 129; ++i) mixed_depth += i % 2 == 0 ? "{\"k\":" : "[";
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF[]", "unexpected byte-order mark at line 1 column 1"},
      {R"({"a":1,"a":)", "duplicate field `a`"},  // refused at the key, before the text ends
      {R"([{"a":1},{"b":[1,{"b":2}],"b":3}])", "duplicate field `b`"},
      {wide_object(15, "k3"), "duplicate field `k3`"},
      {wide_object(16, "k0"), "duplicate field `k0`"},
      {wide_object(40, "k39"), "duplicate field `k39`"},
      {mixed_depth, "recursion limit exceeded"},
      {"[1e400]", "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
      {"{\"a\":1,\n\"b\" 2}",
       "[json.exception.parse_error.101] parse error at line 2, column 5: syntax error while "
       "parsing object separator - unexpected number literal; expected ':'"},
      {"\"\xFF\"",
       "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
       "parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xFF'"},
  };
  for (const auto& [text, error] : cases) {
    auto r = json::parse_strict(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), error) << text;
    auto checked = json::CheckedText::check(text);
    ASSERT_FALSE(checked.has_value()) << text;
    EXPECT_EQ(checked.error(), error) << text;
  }
}

// Lists long enough that a first reading keeps their lengths, inside and around each other.
std::string long_lists() {
  std::string inner = "[";
  for (int i = 0; i < 70; ++i) inner += (i > 0 ? "," : "") + std::to_string(i);
  inner += "]";
  std::string outer = "[";
  for (int i = 0; i < 65; ++i) outer += (i > 0 ? "," : "") + (i % 8 == 0 ? inner : "{}");
  outer += "]";
  return R"({"short":[1,2],"long":)" + outer + R"(,"after":)" + inner + "}";
}

TEST(StrictJson, ReadsEveryKindOfValueAsThePermissiveParserDoes) {
  const std::string texts[] = {
      R"([null,true,false,0,-0,-0.0,1.5e-3,9223372036854775807,-9223372036854775808])",
      R"([18446744073709551615,1E+2,-1e-2])",
      R"([-9223372036854775809,18446744073709551616,"\u00e9\ud83d\ude00\n","",[],{},[[{}]]])",
      R"({"":1,"\u0000":2,"a":{"a":[{"a":null}]},"z":"y"})",
      wide_object(40, "last"),
      " \"top\" ",
      "7",
      long_lists(),
  };
  for (const auto& text : texts) {
    auto r = json::parse_strict(text);
    ASSERT_TRUE(r) << text << " -> " << r.error();
    EXPECT_EQ(r->dump(), Json::parse(text).dump()) << text;
    // Kept as text and read again, it is the same document.
    auto checked = json::CheckedText::check(text);
    ASSERT_TRUE(checked) << text << " -> " << checked.error();
    EXPECT_EQ(checked->document().value().dump(), r->dump()) << text;
  }
  EXPECT_TRUE(json::parse_strict("-9223372036854775809")->is_number_float());
  EXPECT_TRUE(json::parse_strict("18446744073709551615")->is_number_unsigned());
}

// Texts at the edges of what a quick reading of plain documents may take: each is read with
// the same events, up to the same error, as nlohmann's parser reads it.
TEST(StrictJson, EveryTextReadsAsTheParserReadsIt) {
  const std::string texts[] = {
      "{}",
      "[]",
      " [ 1 , 2 ]\r\n\t",
      "{\"a\" : [ ] , \"b\":{ }}",
      "[[[]],[{}]]",
      "true",
      "false",
      "null",
      "tru",
      "nul",
      "truex",
      "[true false]",
      "[nullx]",
      "0",
      "-0",
      "007",
      "-",
      "-a",
      "01",
      "1.",
      "1.0",
      "1e5",
      "1E-5",
      "-1e+2",
      "0.5",
      "18446744073709551615",
      "18446744073709551616",
      "184467440737095516150",
      "9223372036854775807",
      "-9223372036854775808",
      "-9223372036854775809",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{,}",
      "{\"a\"}",
      "{\"a\":}",
      "{1:2}",
      "{\"a\" 1}",
      "[1 2]",
      "[1}",
      "{\"a\":1]",
      "\"plain\"",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"",
      "\"\\x\"",
      "\"\\u00e9\\u20AC\\u0000\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\ud83dx\"",
      "\"\\ud83d\\u0041\"",
      "\"\\ude00\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"tab\there\"",
      std::string("\"nul\0\"", 6),
      "\"\x7F\"",
      "\"\xC2\x80\xDF\xBF\"",
      "\"\xC0\x80\"",
      "\"\xC1\xBF\"",
      "\"\xE0\xA0\x80\"",
      "\"\xE0\x9F\xBF\"",
      "\"\xED\x9F\xBF\"",
      "\"\xED\xA0\x80\"",
      "\"\xEF\xBF\xBF\"",
      "\"\xF0\x90\x80\x80\"",
      "\"\xF0\x8F\xBF\xBF\"",
      "\"\xF4\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\xE2\x82\"",
      "\"\xE2\x82\xAC",
      "\"unended",
      "\"\xC3\xA9\"",
      "[\"a\"]\f",
      "\v[]",
      "[] []",
      "",
      " ",
      std::string("[1]\0", 4),
      R"({"a":1,"b":{"a":2},"a":3})",
      R"({"a":1,"a":)",
      R"([{"x":1},{"x":2,"x":3}])",
      nested(128),
      nested(129),
      "[" + nested(128) + ",1.5]",
      std::string(200, '[') + "1",
      wide_object(20, "k7"),
      wide_object(20, "new"),
  };
  for (const auto& text : texts) {
    test::JsonTrace quick, parser;
    auto by_quick = json::read_strict(text, quick);
    auto by_parser = json::detail::read_strict_by_parser(text, parser);
    ASSERT_EQ(by_quick.has_value(), by_parser.has_value()) << text;
    if (!by_quick) {
      EXPECT_EQ(by_quick.error(), by_parser.error()) << text;
    }
    EXPECT_EQ(quick.text, parser.text) << text;
  }
}

TEST(StrictJson, AMemberOfTheTopLevelObjectIsReadAloneFromTheText) {
  struct Case {
    std::string text;
    std::optional<std::string> args;  // none: absent
  };
  const Case cases[] = {
      {R"({"name":"x","args":{"a":[1,{"args":2}],"b":null}})", R"({"a":[1,{"args":2}],"b":null})"},
      {R"({"args":[{"args":3}],"name":"x","args2":4})", R"([{"args":3}])"},
      {R"({"args":5})", "5"},
      {R"({"args":null,"x":{"args":6}})", "null"},
      {R"({"name":"x"})", std::nullopt},
      {R"({"name":{"args":7}})", std::nullopt},
      {R"([{"args":8}])", std::nullopt},
      {R"("args")", std::nullopt},
      {R"({"a":)" + long_lists() + R"(,"args":)" + long_lists() + "}", long_lists()},
  };
  for (const auto& c : cases) {
    auto checked = json::CheckedText::check(c.text);
    ASSERT_TRUE(checked) << c.text;
    auto args = checked->member("args").document();
    ASSERT_EQ(args.has_value(), c.args.has_value()) << c.text;
    if (c.args) {
      EXPECT_EQ(args->dump(), Json::parse(*c.args).dump()) << c.text;
    }
  }
  EXPECT_FALSE(json::CheckedText().document().has_value());
  EXPECT_FALSE(json::CheckedText().member("args").document().has_value());
}

TEST(StrictJson, KeepsMemberOrder) {
  auto r = json::parse_strict(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), R"({"z":1,"a":2,"m":3})");
}

TEST(StrictJson, IntegerConversionsCheckRangeAndFraction) {
  struct Case {
    std::string text;
    bool u32_ok;
    bool i32_ok;
  };
  const Case cases[] = {
      {"0", true, true},
      {"4294967295", true, false},
      {"4294967296", false, false},
      {"-1", false, true},
      {"-2147483648", false, true},
      {"-2147483649", false, false},
      {"5.0", false, false},
      {"1e3", false, false},
      {"\"5\"", false, false},
      {"true", false, false},
      {"18446744073709551616", false, false},
  };
  for (const auto& c : cases) {
    auto v = json::parse_strict(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(json::as_u32(*v).has_value(), c.u32_ok) << c.text;
    EXPECT_EQ(json::as_i32(*v).has_value(), c.i32_ok) << c.text;
  }
  EXPECT_EQ(json::as_u32(Json(-1)).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(json::as_u32(Json(5.0)).error(), "invalid type: floating point `5.0`, expected u32");
  EXPECT_EQ(json::as_string(Json(7)).error(), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(json::as_u64(*json::parse_strict("18446744073709551615")).value(),
            18446744073709551615ull);
}

TEST(StrictJson, DumpReportsInvalidUtf8InsteadOfThrowing) {
  Json bad = std::string("\xFF\xFE");
  auto r = json::dump(bad);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("invalid UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace zarn

namespace zarn::json {
namespace {

TEST(F32Json, ShortestDigitsOfTheFloatAndNullWhenNotFinite) {
  const std::pair<float, std::string> cases[] = {
      {0.1f, "0.1"},
      {-2.5f, "-2.5"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(f32_json(value).dump(), text) << value;
}

}  // namespace
}  // namespace zarn::json
