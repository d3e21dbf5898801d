// The parts of the web client that need no network: re-encoding, the sign-in error body,
// the announcement count and the store record.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "web_api/account_info.hpp"
#include "web_api/api_error_response.hpp"
#include "web_api/api_reply.hpp"
#include "web_api/character_lookups.hpp"

namespace zarn::web_api {
namespace {

std::string reencoded(std::string_view text) {
  return with_sorted_members(*json::parse_strict(text)).dump();
}

TEST(Reencoding, MembersComeOutInByteOrderAtEveryLevel) {
  struct Case {
    std::string_view received;
    std::string_view written;
  };
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"z":{"y":1,"x":[{"d":1,"c":2}]},"a":null})",
       R"({"a":null,"z":{"x":[{"c":2,"d":1}],"y":1}})"},
      // Upper case sorts before lower case, and bytes above 127 after both.
      {R"({"é":1,"a":2,"B":3,"_":4})", R"({"B":3,"_":4,"a":2,"é":1})"},
      {R"({"ab":1,"a":2,"":3})", R"({"":3,"a":2,"ab":1})"},
      {R"([3,"x",{"b":true,"a":false}])", R"([3,"x",{"a":false,"b":true}])"},
      {R"("text")", R"("text")"},
      {"-12", "-12"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.5", "1.5"},
      {"null", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(reencoded(c.received), c.written) << c.received;
}

TEST(ApiErrorResponse, ReadsObjectsAndThreeValueArrays) {
  struct Case {
    std::string_view body;
    std::optional<std::string> msg, message, ban_reason;
  };
  const Case cases[] = {
      {R"({"msg":"Wrong password"})", "Wrong password", std::nullopt, std::nullopt},
      {R"({"message":"Try later","banReason":"Botting"})", std::nullopt, "Try later", "Botting"},
      {R"({"msg":null,"message":"m","other":[1,2],"code":7})", std::nullopt, "m", std::nullopt},
      {R"({"banReason":""})", std::nullopt, std::nullopt, ""},
      {R"({})", std::nullopt, std::nullopt, std::nullopt},
      {R"(["a",null,"c"])", "a", std::nullopt, "c"},
      {" \n{\"msg\":\"x\"}\t ", "x", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_api_error_response(c.body);
    ASSERT_TRUE(r) << c.body << ": " << r.error();
    EXPECT_EQ(r->msg, c.msg) << c.body;
    EXPECT_EQ(r->message, c.message) << c.body;
    EXPECT_EQ(r->ban_reason, c.ban_reason) << c.body;
  }
  EXPECT_FALSE(parse_api_error_response("{}")->any_present());
  EXPECT_TRUE(parse_api_error_response(R"({"banReason":""})")->any_present());
}

TEST(ApiErrorResponse, RefusesWhatIsNeitherForm) {
  const std::string_view bodies[] = {
      "",
      "Bad Gateway",
      R"("text")",
      "42",
      "null",
      R"(["a","b"])",
      R"(["a","b","c","d"])",
      R"(["a",1,"c"])",
      R"({"msg":5})",
      R"({"message":{"text":"x"}})",
      R"({"msg":"a","msg":"b"})",
      R"({"msg":"a"} trailing)",
      R"({"msg":"a"}{"msg":"b"})",
  };
  for (auto body : bodies) EXPECT_FALSE(parse_api_error_response(body)) << body;
}

TEST(AnnouncementCount, AtMostTenAndThreeWithoutLimit) {
  const std::pair<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
      {std::nullopt, 3}, {0, 0},   {1, 1},   {9, 9},
      {10, 10},          {11, 10}, {25, 10}, {std::numeric_limits<std::uint32_t>::max(), 10},
  };
  for (const auto& [limit, count] : cases) EXPECT_EQ(announcement_count(limit), count);
}

TEST(StoreRecord, KeepsOnlyItemsAndATextNameAndTheAskedId) {
  struct Case {
    std::string_view reply;  // empty: nothing usable came back
    std::string_view record;
  };
  const Case cases[] = {
      {"", R"({"characterId":-4,"characterName":"","items":[]})"},
      {R"([1,{"b":1,"a":2},3])",
       R"({"characterId":-4,"characterName":"","items":[1,{"a":2,"b":1},3]})"},
      {R"({"items":null,"characterName":"Rowan"})",
       R"({"characterId":-4,"characterName":"Rowan","items":null})"},
      {R"({"characterName":"Rowan"})", R"({"characterId":-4,"characterName":"Rowan","items":[]})"},
      {R"({"items":"odd","characterName":12})",
       R"({"characterId":-4,"characterName":"","items":"odd"})"},
      {R"({"items":[],"characterId":99,"extra":true})",
       R"({"characterId":-4,"characterName":"","items":[]})"},
      {R"("text")", R"({"characterId":-4,"characterName":"","items":[]})"},
      {"7", R"({"characterId":-4,"characterName":"","items":[]})"},
      {"false", R"({"characterId":-4,"characterName":"","items":[]})"},
  };
  for (const auto& c : cases) {
    std::optional<Json> reply;
    if (!c.reply.empty()) reply = *json::parse_strict(c.reply);
    EXPECT_EQ(store_record(-4, reply ? &*reply : nullptr).dump(), c.record) << c.reply;
  }
}

}  // namespace
}  // namespace zarn::web_api
