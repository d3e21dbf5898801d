// Sign-in: the request, the failure texts, the reply surgery and the revocation it always does.
#include <string>
#include <vector>

#include "account_fixture.hpp"
#include "common/output.hpp"

namespace zarn::test {
namespace {

using play::GameAccessSlotKind;

class SignIn : public AccountTest {
 protected:
  Answer login(const std::string& password = "hunter2") {
    return invoke("api_login", {{"username", "rowan"}, {"password", password}});
  }
};

TEST_F(SignIn, PostsTheCredentialsAsJsonInFieldOrderWithoutAToken) {
  const std::string password = "p\\w\n\"d\u00e9\t\x01/";
  Answer answer = invoke("api_login", {{"username", "ro\"wan"}, {"password", password}});
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, sign_in_answer());
  auto request = standin().only_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/auth/login");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header_count("x-auth-token"), 0u);
  // Byte for byte what the JSON writer makes of the record.
  EXPECT_EQ(request.body, (Json{{"username", "ro\"wan"}, {"password", password}}).dump());
  EXPECT_EQ(request.body, R"({"username":"ro\"wan","password":"p\\w\n\"d)"
                          "\u00e9"
                          R"(\t\u0001/"})");
}

TEST_F(SignIn, AFailureStatusAnswersTheTextOfTheErrorBody) {
  const std::vector<std::pair<StandinReply, std::string>> cases = {
      {StandinReply::json(400, R"({"msg":"Wrong password"})"), "Wrong password"},
      {StandinReply::json(403, R"({"msg":"m","banReason":"Botting"})"), "Account banned: Botting"},
      {StandinReply::json(403, R"({"message":"Try later","msg":null})"), "Try later"},
      {StandinReply::json(401, R"({"msg":"","message":"x"})"), ""},
      {StandinReply::json(403, R"([null,null,"Spam"])"), "Account banned: Spam"},
      {StandinReply::json(403, R"({})"), "Login failed (403)"},
      {StandinReply::json(500, ""), "Login failed (500)"},
      {StandinReply::text(502, "<html>bad gateway</html>"), "Login failed (502)"},
      {StandinReply::json(400, R"({"msg":5})"), "Login failed (400)"},
      {StandinReply::json(400, R"({"msg":"a"} x)"), "Login failed (400)"},
      {StandinReply::json(300, R"({"msg":"moved"})"), "moved"},
  };
  for (const auto& [reply, text] : cases) {
    process_state::reset_all_for_tests();
    register_selection();
    standin().set_sign_in(reply);
    Answer answer = login();
    EXPECT_FALSE(answer.ok) << text;
    EXPECT_EQ(answer.text, text);
    EXPECT_FALSE(selection_kept()) << text;
  }
}

TEST_F(SignIn, RevokesBeforeSendingWhateverHappensNext) {
  register_selection();
  standin().set_sign_in(StandinReply::fault_of(Fault::Drop));
  Answer answer = login();
  EXPECT_TRUE(answer.text.starts_with("Network error: ")) << answer.text;
  EXPECT_FALSE(selection_kept());

  // A call refused for its arguments sends nothing and revokes nothing.
  register_selection();
  EXPECT_TRUE(invoke("api_login", {{"username", "rowan"}}).text.starts_with("invalid args "));
  EXPECT_TRUE(selection_kept());
}

TEST_F(SignIn, KeepsOnlyAnAllowedValidGrantAndNeverFailsBecauseOfIt) {
  struct Case {
    std::string name;
    std::string members;
    std::string summary;  // empty: no gameAccess in the answer
    GameAccessSlotKind stored;
  };
  const std::vector<Case> cases = {
      {"valid grant", allowed_grant(), allowed_summary(), GameAccessSlotKind::GameAccess},
      {"null grant", R"("gameAccess":null)", "", GameAccessSlotKind::Empty},
      {"unreadable grant", R"("gameAccess":{"allowed":true,"port":-1})", "",
       GameAccessSlotKind::Empty},
      {"grant failing validation", R"("gameAccess":{"allowed":true,"host":"10.0.0.5","port":8484})",
       R"({"allowed":true})", GameAccessSlotKind::Empty},
      {"refused grant", R"("gameAccess":{"allowed":false,"reason":"level_required"})",
       R"({"allowed":false,"reason":"level_required"})", GameAccessSlotKind::Empty},
      {"grant with broken plans",
       R"("quicTunnel":1,"quic_tunnel":2,"sshTunnel":null,"ssh_tunnel":"x","tunnelAccess":[],)" +
           allowed_grant(),
       allowed_summary(), GameAccessSlotKind::GameAccess},
  };
  for (const auto& c : cases) {
    process_state::reset_all_for_tests();
    register_selection();
    play::store_game_access_slot(play::RefusedGameAccess{"earlier"});
    standin().set_sign_in(sign_in_with(c.members));
    Answer answer = login();
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.text;
    EXPECT_EQ(answer.text, sign_in_answer(c.summary)) << c.name;
    EXPECT_FALSE(selection_kept()) << c.name;
    EXPECT_EQ(play::game_access_slot_kind(), c.stored) << c.name;
  }
}

// A reply as the web service sends it: every plan member, one plan with a member under both of
// its names, one plan of seven values; none of them is read, none reaches the front end.
TEST_F(SignIn, ARealReplyLosesEveryPlanAndKeepsTheRest) {
  std::string body = fmt::format(
      R"({{"user":{{"username":"standin","id":7,"characters":[{{"name":"Rowan","id":101}}]}},"token":"tok-SECRET",)"
      R"("quicTunnel":{{"ticket":"QUICSECRET"}},"quic_tunnel":null,)"
      R"("sshTunnel":{{"required":true,"gatewayHost":"198.51.100.4","gateway_host":"198.51.100.5","privateKey":{}}},)"
      R"("ssh_tunnel":[true,"198.51.100.4",22,"zarn-user",{},{},null],)"
      R"("tunnelAccess":{{"required":false}},{},"motd":"Welcome"}})",
      PRIVATE_KEY_JSON, HOST_KEY_JSON, PRIVATE_KEY_JSON, allowed_grant());
  standin().set_sign_in(StandinReply::json(200, body));
  out::Capture printed;
  Answer answer = login();
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(
      answer.text,
      R"({"gameAccess":)" + allowed_summary() +
          R"(,"motd":"Welcome","token":"tok-SECRET","user":{"characters":[{"id":101,"name":"Rowan"}],"id":7,"username":"standin"}})");
  EXPECT_TRUE(play::holds_game_access_grant());
  EXPECT_EQ(answer.text.find("KEYSECRET"), std::string::npos);
  EXPECT_EQ(answer.text.find("QUICSECRET"), std::string::npos);
  for (const auto& line : printed.lines()) {
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
}

TEST_F(SignIn, ASuccessThatIsNotAnObjectOrNotJsonFailsWithoutQuotingTheReply) {
  standin().set_sign_in(StandinReply::json(200, R"(["tok-SECRET"])"));
  EXPECT_EQ(login().text, "Authentication response was not an object");
  standin().set_sign_in(StandinReply::json(200, R"({"token":"tok-SECRET)"));
  Answer broken = login();
  EXPECT_TRUE(broken.text.starts_with("Failed to parse response: ")) << broken.text;
  EXPECT_EQ(broken.text.find("SECRET"), std::string::npos) << broken.text;
  standin().set_sign_in(StandinReply::json(200, R"({"token":tok-SECRET})"));
  broken = login();
  EXPECT_TRUE(broken.text.starts_with("Failed to parse response: ")) << broken.text;
  EXPECT_EQ(broken.text.find("SECRET"), std::string::npos) << broken.text;
}

}  // namespace
}  // namespace zarn::test
