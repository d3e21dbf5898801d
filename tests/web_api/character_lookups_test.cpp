// The character details look-ups: appearance, inventory and the merchant shop.
#include <string>
#include <vector>

#include "web_fixture.hpp"

namespace zarn::test {
namespace {

class CharacterLookUps : public WebServiceTest {};

TEST_F(CharacterLookUps, AddressTheCharacterByIdWithItsSign) {
  struct Case {
    std::string name;
    Json args;
    std::string target;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"api_get_character_appearance",
       {{"characterId", 101}},
       "/api/characters/appearance/101",
       std::nullopt},
      {"api_get_character_appearance",
       {{"characterId", -7}},
       "/api/characters/appearance/-7",
       std::nullopt},
      {"api_get_character_appearance",
       {{"characterId", -2147483648}},
       "/api/characters/appearance/-2147483648",
       std::nullopt},
      {"api_get_character_inventory",
       {{"token", "inv-tok"}, {"characterId", 2147483647}},
       "/api/inventory/character/2147483647",
       "inv-tok"},
      {"api_get_character_inventory",
       {{"token", ""}, {"characterId", 0}},
       "/api/inventory/character/0",
       ""},
      {"api_get_character_fm_shop",
       {{"characterId", -1}},
       "/api/market/store-items/-1",
       std::nullopt},
  };
  for (const auto& c : cases) {
    standin().reset();
    Answer answer = invoke(c.name, c.args);
    EXPECT_TRUE(answer.ok) << c.name << ": " << answer.text;
    auto request = standin().only_request();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.header("x-auth-token"), c.token) << c.target;
  }
}

TEST_F(CharacterLookUps, AppearanceAndInventoryPassTheReplyOn) {
  standin().set("GET", "/api/characters/appearance/*",
                StandinReply::json(200, R"({"hair":1,"face":2})"));
  EXPECT_EQ(invoke("api_get_character_appearance", {{"characterId", 3}}).text,
            R"({"face":2,"hair":1})");
  standin().set("GET", "/api/inventory/character/*",
                StandinReply::json(200, R"([{"slot":1,"itemId":5}])"));
  EXPECT_EQ(invoke("api_get_character_inventory", {{"token", "t"}, {"characterId", 3}}).text,
            R"([{"itemId":5,"slot":1}])");
}

TEST_F(CharacterLookUps, StatusDecidesBeforeTheBodyIsRead) {
  // Every body here stalls for ever: an answer that waited for it would never come.
  struct Case {
    std::string name;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"api_get_character_inventory", 403, "Not authorized to view this character's inventory"},
      {"api_get_character_inventory", 401, "Token expired"},
      {"api_get_character_inventory", 404, "Failed to fetch inventory (404)"},
      {"api_get_character_inventory", 500, "Failed to fetch inventory (500)"},
      {"api_get_character_appearance", 401, "Failed to fetch character appearance (401)"},
      {"api_get_character_appearance", 403, "Failed to fetch character appearance (403)"},
      {"api_get_character_appearance", 404, "Failed to fetch character appearance (404)"},
  };
  for (const auto& c : cases) {
    standin().reset();
    standin().set("GET", "/api/*",
                  StandinReply::fault_of(Fault::Stall, c.status, R"({"message":"ignored"})"));
    Answer answer = invoke(c.name, {{"token", "t"}, {"characterId", 9}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.text);
  }
}

TEST_F(CharacterLookUps, InventoryReportsAMissingTokenBeforeTheId) {
  Answer answer = invoke("api_get_character_inventory", Json::object());
  EXPECT_EQ(answer.text,
            "invalid args `token` for command `api_get_character_inventory`: command "
            "api_get_character_inventory "
            "missing required key token");
  answer = invoke("api_get_character_appearance", {{"characterId", 2147483648}});
  EXPECT_TRUE(answer.text.starts_with(
      "invalid args `characterId` for command `api_get_character_appearance`: "))
      << answer.text;
  EXPECT_TRUE(standin().requests().empty());
}

TEST_F(CharacterLookUps, StoreAlwaysAnswersItsRecord) {
  struct Case {
    std::string label;
    StandinReply reply;
    std::string record;
  };
  const std::string empty = R"({"characterId":42,"characterName":"","items":[]})";
  const Case cases[] = {
      {"service reply",
       StandinReply::json(200, R"({"characterName":"Rowan","items":[{"price":5,"id":1}],"x":1})"),
       R"({"characterId":42,"characterName":"Rowan","items":[{"id":1,"price":5}]})"},
      {"500", StandinReply::json(500, R"({"characterName":"Rowan","items":[1]})"), empty},
      {"404 whose body stalls", StandinReply::fault_of(Fault::Stall, 404), empty},
      {"not JSON", StandinReply::text(200, "<html>"), empty},
      {"empty body", StandinReply::json(200, ""), empty},
      {"array of three", StandinReply::json(200, "[1,2,3]"),
       R"({"characterId":42,"characterName":"","items":[1,2,3]})"},
      {"items null", StandinReply::json(200, R"({"items":null})"),
       R"({"characterId":42,"characterName":"","items":null})"},
      {"no items", StandinReply::json(200, R"({"characterName":"Rowan"})"),
       R"({"characterId":42,"characterName":"Rowan","items":[]})"},
      {"name a number", StandinReply::json(200, R"({"characterName":7,"items":[]})"), empty},
      {"other id", StandinReply::json(200, R"({"characterId":1,"items":[]})"), empty},
      {"bare text", StandinReply::json(200, R"("shop")"), empty},
      {"bare number", StandinReply::json(200, "12"), empty},
      {"bare boolean", StandinReply::json(200, "true"), empty},
  };
  for (const auto& c : cases) {
    standin().reset();
    standin().set("GET", "/api/market/store-items/42", c.reply);
    Answer answer = invoke("api_get_character_fm_shop", {{"characterId", 42}});
    EXPECT_TRUE(answer.ok) << c.label << ": " << answer.text;
    EXPECT_EQ(answer.text, c.record) << c.label;
  }
}

TEST_F(CharacterLookUps, StoreFailsOnlyForTheTransportAndTheBody) {
  standin().set("GET", "/api/market/store-items/*", StandinReply::fault_of(Fault::BreakOff, 200));
  EXPECT_TRUE(invoke("api_get_character_fm_shop", {{"characterId", 1}})
                  .text.starts_with("Failed to read response: "));
  standin().set("GET", "/api/market/store-items/*", StandinReply::fault_of(Fault::Drop));
  EXPECT_TRUE(invoke("api_get_character_fm_shop", {{"characterId", 1}})
                  .text.starts_with("Network error: "));
}

}  // namespace
}  // namespace zarn::test
