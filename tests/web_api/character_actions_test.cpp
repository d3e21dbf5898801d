// The character actions: reorder, buying stats and disconnecting a stuck character.
#include <string>
#include <vector>

#include "web_fixture.hpp"

namespace zarn::test {
namespace {

class CharacterActions : public WebServiceTest {};

struct Action {
  std::string name;
  Json args;
  std::string path;
};

const Action REORDER{"api_reorder_characters",
                     {{"token", "tk"}, {"characterIds", {3, -1, 2}}},
                     "/api/characters/reorder"};
const Action STATS{"api_update_character_stats",
                   {{"token", "tk"},
                    {"characterId", 101},
                    {"statType", "maxhp"},
                    {"amount", 5},
                    {"paymentType", "meso"}},
                   "/api/rankings/update-stats"};
const Action DISCONNECT{"api_disconnect_character",
                        {{"token", "tk"}, {"characterName", "Rowan"}, {"actionType", "disconnect"}},
                        "/api/discord/disconnect-character"};

TEST_F(CharacterActions, PostTheirBodyByteForByteWithTheTokenInItsHeader) {
  struct Case {
    std::string name;
    Json args;
    std::string target;
    std::string body;
  };
  const Case cases[] = {
      {REORDER.name, REORDER.args, REORDER.path, R"J({"characterIds":[3,-1,2],"world":0})J"},
      {REORDER.name,
       {{"token", "tk"}, {"characterIds", Json::array()}},
       REORDER.path,
       R"J({"characterIds":[],"world":0})J"},
      {STATS.name, STATS.args, STATS.path,
       R"J({"amount":5,"characterId":101,"paymentType":"meso","statType":"maxhp"})J"},
      {STATS.name,
       {{"token", "tk"},
        {"characterId", -3},
        {"statType", "m\"p\n"},
        {"amount", -2147483648},
        {"paymentType", ""}},
       STATS.path,
       R"J({"amount":-2147483648,"characterId":-3,"paymentType":"","statType":"m\"p\n"})J"},
      {DISCONNECT.name, DISCONNECT.args, DISCONNECT.path,
       R"J({"actionType":"disconnect","characterName":"Rowan"})J"},
      {DISCONNECT.name,
       {{"token", "tk"}, {"characterName", "Ré ✓"}, {"actionType", "x"}},
       DISCONNECT.path,
       R"J({"actionType":"x","characterName":"Ré ✓"})J"},
  };
  for (const auto& c : cases) {
    standin().reset();
    EXPECT_TRUE(invoke(c.name, c.args).ok) << c.name;
    auto request = standin().only_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-auth-token"), "tk");
    EXPECT_EQ(request.body.find("tk"), std::string::npos) << "the token travels only in its header";
  }
}

struct OutcomeRow {
  std::string label;
  StandinReply reply;
  std::string reorder, stats, disconnect;  // the reply, or the error text
};

TEST_F(CharacterActions, AnswerTheServicesVerdictAndOnlyFailForTransportReadAndExpiry) {
  const OutcomeRow rows[] = {
      {"2xx with the service's own answer",
       StandinReply::json(200,
                          R"J({"success":true,"message":"Done","newStat":900,"remaining":-3})J"),
       R"J({"message":"Done","success":true})J",
       R"J({"message":"Done","newStat":900,"remaining":-3,"success":true})J",
       R"J({"message":"Done","success":true})J"},
      {"2xx with an empty body", StandinReply::json(204, ""),
       R"J({"message":"Character order updated","success":true})J",
       R"J({"message":"Stats updated successfully","newStat":0,"remaining":0,"success":true})J",
       R"J({"message":"Character disconnected successfully","success":true})J"},
      {"2xx that is not JSON", StandinReply::text(200, "OK"),
       R"J({"message":"Character order updated","success":true})J",
       R"J({"message":"Stats updated successfully","newStat":0,"remaining":0,"success":true})J",
       R"J({"message":"Character disconnected successfully","success":true})J"},
      {"2xx refusal",
       StandinReply::json(200, R"J({"success":false,"message":"Not enough mesos"})J"),
       R"J({"message":"Not enough mesos","success":false})J",
       R"J({"message":"Not enough mesos","newStat":0,"remaining":0,"success":false})J",
       R"J({"message":"Not enough mesos","success":false})J"},
      {"2xx success not a boolean", StandinReply::json(201, R"J({"success":"no","message":5})J"),
       R"J({"message":"Character order updated","success":true})J",
       R"J({"message":"Stats updated successfully","newStat":0,"remaining":0,"success":true})J",
       R"J({"message":"Character disconnected successfully","success":true})J"},
      {"2xx stats that are no integers",
       StandinReply::json(200, R"J({"newStat":1.5,"remaining":"9"})J"),
       R"J({"message":"Character order updated","success":true})J",
       R"J({"message":"Stats updated successfully","newStat":0,"remaining":0,"success":true})J",
       R"J({"message":"Character disconnected successfully","success":true})J"},
      {"2xx stats past 64 bits",
       StandinReply::json(200,
                          R"J({"newStat":9223372036854775808,"remaining":-9223372036854775808})J"),
       R"J({"message":"Character order updated","success":true})J",
       R"J({"message":"Stats updated successfully","newStat":0,"remaining":-9223372036854775808,"success":true})J",
       R"J({"message":"Character disconnected successfully","success":true})J"},
      {"500 plain text", StandinReply::text(500, "Internal error"),
       R"J({"message":"Failed to reorder characters (500)","success":false})J",
       R"J({"message":"Failed to update stats (500)","newStat":0,"remaining":0,"success":false})J",
       R"J({"message":"Failed to disconnect (500)","success":false})J"},
      {"400 with the service's message and stats",
       StandinReply::json(400,
                          R"J({"success":true,"message":"Bad stat","newStat":5,"remaining":5})J"),
       R"J({"message":"Bad stat","success":false})J",
       R"J({"message":"Bad stat","newStat":0,"remaining":0,"success":false})J",
       R"J({"message":"Bad stat","success":false})J"},
      {"404 whose message is a number", StandinReply::json(404, R"J({"message":404})J"),
       R"J({"message":"Failed to reorder characters (404)","success":false})J",
       R"J({"message":"Failed to update stats (404)","newStat":0,"remaining":0,"success":false})J",
       R"J({"message":"Failed to disconnect (404)","success":false})J"},
      {"403 with an array body", StandinReply::json(403, R"J(["message","x"])J"),
       R"J({"message":"Failed to reorder characters (403)","success":false})J",
       R"J({"message":"Failed to update stats (403)","newStat":0,"remaining":0,"success":false})J",
       R"J({"message":"Failed to disconnect (403)","success":false})J"},
      {"401 with a message",
       StandinReply::json(401, R"J({"success":false,"message":"Session gone"})J"), "Token expired",
       "Token expired", "Token expired"},
  };
  for (const auto& row : rows) {
    for (const auto& [action, expected] :
         {std::pair{&REORDER, &row.reorder}, std::pair{&STATS, &row.stats},
          std::pair{&DISCONNECT, &row.disconnect}}) {
      standin().reset();
      standin().set("POST", action->path, row.reply);
      Answer answer = invoke(action->name, action->args);
      EXPECT_EQ(answer.ok, expected->front() == '{') << row.label << " / " << action->name;
      EXPECT_EQ(answer.text, *expected) << row.label << " / " << action->name;
    }
  }
}

TEST_F(CharacterActions, AnUnreadableBodyFailsWhateverTheStatus) {
  for (int status : {200, 401, 500}) {
    for (const auto* action : {&REORDER, &STATS, &DISCONNECT}) {
      standin().reset();
      standin().set("POST", action->path, StandinReply::fault_of(Fault::BreakOff, status));
      Answer answer = invoke(action->name, action->args);
      EXPECT_FALSE(answer.ok);
      EXPECT_TRUE(answer.text.starts_with("Failed to read response: "))
          << status << " " << answer.text;
    }
  }
  standin().set("POST", "/api/*", StandinReply::fault_of(Fault::Drop));
  EXPECT_TRUE(invoke(STATS.name, STATS.args).text.starts_with("Network error: "));
}

TEST_F(CharacterActions, ArgumentsAreDecodedInOrderAndNothingIsSentOnError) {
  const std::pair<Json, std::string> cases[] = {
      {{{"characterId", 1}}, "token"},
      {{{"token", "t"}, {"statType", "maxhp"}}, "characterId"},
      {{{"token", "t"},
        {"characterId", 1},
        {"statType", "maxhp"},
        {"amount", 1.5},
        {"paymentType", "meso"}},
       "amount"},
      {{{"token", "t"}, {"characterId", 1}, {"statType", "maxhp"}, {"amount", 1}}, "paymentType"},
  };
  for (const auto& [args, key] : cases) {
    Answer answer = invoke(STATS.name, args);
    EXPECT_TRUE(answer.text.starts_with("invalid args `" + key +
                                        "` for command `api_update_character_stats`"))
        << answer.text;
  }
  Answer bad_list = invoke(REORDER.name, {{"token", "t"}, {"characterIds", {1, "2"}}});
  EXPECT_TRUE(bad_list.text.starts_with("invalid args `characterIds`")) << bad_list.text;
  EXPECT_TRUE(standin().requests().empty());
}

}  // namespace
}  // namespace zarn::test
