// The account fetch: what it answers, what it keeps in the game-access slot and when it
// revokes the launch authorization. The rules hold with the verification switch on and off
// alike, so these tests run in both builds, through the command table.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access_grants/ssh_credentials.hpp"
#include "account_fixture.hpp"
#include "common/output.hpp"

namespace zarn::test {
namespace {

using play::GameAccessSlotKind;

class AccountReply : public AccountTest {
 protected:
  // Puts a refusal in the slot, so a test sees whether the call cleared it.
  void store_marker() { play::store_game_access_slot(play::RefusedGameAccess{"earlier"}); }
};

struct SlotCase {
  std::string name;
  std::function<std::string(const AccountReply&)> members;
  std::function<std::string(const AccountReply&)> summary;  // empty text: no gameAccess
  GameAccessSlotKind stored;
  std::string refusal;  // the message of a Refused slot
};

std::string none(const AccountReply&) { return ""; }

std::string refused_grant(const std::string& reason_members) {
  return R"("gameAccess":{"allowed":false)" + reason_members + "}";
}

std::vector<SlotCase> slot_cases() {
  return {
      {"plan only", [](const AccountReply& t) { return t.ssh_plan(); }, none,
       GameAccessSlotKind::SshTunnel, ""},
      {"refusing plan only",
       [](const AccountReply&) { return R"("sshTunnel":{"required":false})"; }, none,
       GameAccessSlotKind::Refused, "SSH tunnel response did not authorize a tunnel"},
      {"allowed grant, no plan", [](const AccountReply& t) { return t.allowed_grant(); },
       [](const AccountReply& t) { return t.allowed_summary(); }, GameAccessSlotKind::GameAccess,
       ""},
      {"allowed grant wins over a plan",
       [](const AccountReply& t) { return t.ssh_plan() + "," + t.allowed_grant(); },
       [](const AccountReply& t) { return t.allowed_summary(); }, GameAccessSlotKind::GameAccess,
       ""},
      {"allowed grant wins over a refusing plan",
       [](const AccountReply& t) {
         return R"("tunnelAccess":{"required":false},)" + t.allowed_grant();
       },
       [](const AccountReply& t) { return t.allowed_summary(); }, GameAccessSlotKind::GameAccess,
       ""},
      {"refused grant with a plan",
       [](const AccountReply& t) { return refused_grant("") + "," + t.ssh_plan("ssh_tunnel"); },
       [](const AccountReply&) { return R"({"allowed":false})"; }, GameAccessSlotKind::SshTunnel,
       ""},
      {"refused grant with a refusing plan",
       [](const AccountReply&) {
         return refused_grant(R"(,"reason":"account_banned")") +
                R"(,"sshTunnel":{"required":false,"gatewayHost":null})";
       },
       [](const AccountReply&) { return R"({"allowed":false,"reason":"account_banned"})"; },
       GameAccessSlotKind::Refused, "SSH tunnel response did not authorize a tunnel"},
      {"allowed grant with a QUIC plan",
       [](const AccountReply& t) {
         return R"("quicTunnel":{"never":"read"},)" + t.allowed_grant();
       },
       [](const AccountReply& t) { return t.allowed_summary(); }, GameAccessSlotKind::GameAccess,
       ""},
      {"SSH plan with a QUIC plan",
       [](const AccountReply& t) { return R"("quic_tunnel":null,)" + t.ssh_plan(); }, none,
       GameAccessSlotKind::SshTunnel, ""},
  };
}

TEST_F(AccountReply, TheSlotValueFollowsTheGrantAndThePlan) {
  for (const auto& c : slot_cases()) {
    standin().reset();
    process_state::reset_all_for_tests();
    register_selection();
    store_marker();
    standin().set_account(account_with(c.members(*this)));
    Answer answer = fetch_user();
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.text;
    EXPECT_EQ(answer.text, account_answer(c.summary(*this))) << c.name;
    EXPECT_FALSE(selection_kept()) << c.name;
    play::GameAccessSlot slot = play::take_game_access_slot();
    ASSERT_EQ(play::kind_of(slot), c.stored) << c.name;
    if (auto* refused = std::get_if<play::RefusedGameAccess>(&slot)) {
      EXPECT_EQ(refused->message, c.refusal) << c.name;
    }
    if (auto* grant = std::get_if<play::GameAccessGrant>(&slot)) {
      EXPECT_EQ(grant->assignment.host.reveal(), "203.0.113.9") << c.name;
      EXPECT_EQ(grant->assignment.expires_at, now() + 600) << c.name;
    }
  }
}

TEST_F(AccountReply, ARefusedGrantWithoutAPlanStoresTheMessageOfItsReason) {
  const std::vector<std::pair<std::string, std::string>> reasons = {
      {"", "This account is not authorized for game access"},
      {R"(,"reason":"account_banned")", "This account is banned from game access"},
      {R"(,"reason":"level_required","minLevel":70)",
       "A level 70 or higher character is required to play"},
      {R"(,"reason":"level_required","minLevel":null)",
       "A level 50 or higher character is required to play"},
      {R"(,"reason":"discord_required")",
       "Discord linking is required; visit 127.0.0.1:PORT/discord"},
      {R"(,"reason":"service_unavailable")", "Game access verification is temporarily unavailable"},
      {R"(,"reason":"Account_Banned")", "This account is not authorized for game access"},
  };
  for (auto [members, message] : reasons) {
    if (auto at = message.find("PORT"); at != std::string::npos)
      message.replace(at, 4, std::to_string(standin().port()));
    standin().set_account(account_with(refused_grant(members)));
    Answer answer = fetch_user();
    ASSERT_TRUE(answer.ok) << members << ": " << answer.text;
    play::GameAccessSlot slot = play::take_game_access_slot();
    ASSERT_EQ(play::kind_of(slot), GameAccessSlotKind::Refused) << members;
    EXPECT_EQ(std::get<play::RefusedGameAccess>(slot).message, message);
  }
}

TEST_F(AccountReply, AnSshPlanIsKeptAsReceivedWithItsHostKeyTrimmed) {
  // The aliases count as the members; a private gateway address is enough for SSH.
  std::string aliased = fmt::format(
      R"("ssh_tunnel":{{"required":true,"gateway_host":"10.1.2.3","username":"zarn-user","host_key":{},"private_key":{},"expires_at":{},"unknown":[1,2]}})",
      HOST_KEY_JSON, PRIVATE_KEY_JSON, now() + 86400);
  standin().set_account(account_with(aliased));
  ASSERT_TRUE(fetch_user().ok);
  play::GameAccessSlot slot = play::take_game_access_slot();
  auto& grant = std::get<ssh_tunnel::SshTunnelGrant>(slot);
  EXPECT_EQ(grant.host.reveal(), "10.1.2.3");
  EXPECT_EQ(grant.port, 22);  // no port given
  EXPECT_EQ(grant.username.reveal(), "zarn-user");
  EXPECT_EQ(grant.host_key.reveal(), "ssh-ed25519 AAAAC3NzaHOSTKEY");
  EXPECT_EQ(grant.private_key.reveal(), PRIVATE_KEY);
  EXPECT_FALSE(grant.certificate.has_value());
  EXPECT_EQ(grant.expires_at, now() + 86400);

  // The array form: eight values in member order.
  std::string array =
      fmt::format(R"("tunnelAccess":[true,"198.51.100.4",2200,"u-1",{},{},"{}",{}])", HOST_KEY_JSON,
                  PRIVATE_KEY_JSON, CERTIFICATE, now() + 5);
  standin().set_account(account_with(array));
  ASSERT_TRUE(fetch_user().ok);
  slot = play::take_game_access_slot();
  auto& from_array = std::get<ssh_tunnel::SshTunnelGrant>(slot);
  EXPECT_EQ(from_array.port, 2200);
  EXPECT_EQ(from_array.certificate->reveal(), CERTIFICATE);
  EXPECT_EQ(from_array.expires_at, now() + 5);
}

struct FailureCase {
  std::string name;
  std::function<std::string(const AccountReply&)> members;
  std::string error;
};

std::vector<FailureCase> failure_cases() {
  const std::string lifetime = "SSH tunnel credentials were expired or had an invalid lifetime";
  auto with = [](std::string member, std::string value) {
    return [=](const AccountReply& t) { return t.ssh_plan_with(member, value); };
  };
  return {
      {"both QUIC plans, read before anything else",
       [](const AccountReply&) {
         return R"("quicTunnel":1,"quic_tunnel":2,"sshTunnel":null,"gameAccess":7)";
       },
       "Authentication response contained duplicate QUIC tunnel plans"},
      {"two SSH plans",
       [](const AccountReply& t) { return t.ssh_plan() + "," + t.ssh_plan("tunnelAccess"); },
       "Authentication response contained duplicate SSH tunnel plans"},
      {"three SSH plans",
       [](const AccountReply&) {
         return R"("sshTunnel":null,"ssh_tunnel":null,"tunnelAccess":null)";
       },
       "Authentication response contained duplicate SSH tunnel plans"},
      {"null plan", [](const AccountReply&) { return R"("sshTunnel":null)"; },
       "SSH tunnel response was malformed"},
      {"text plan", [](const AccountReply&) { return R"("sshTunnel":"plan")"; },
       "SSH tunnel response was malformed"},
      {"member under both names",
       [](const AccountReply& t) {
         return R"("sshTunnel":{)" + t.ssh_plan_members() + R"(,"gateway_host":"198.51.100.4"})";
       },
       "SSH tunnel response was malformed"},
      {"port as text", with("gatewayPort", R"("22")"), "SSH tunnel response was malformed"},
      {"port past 16 bits", with("gatewayPort", "65536"), "SSH tunnel response was malformed"},
      {"required as text", with("required", R"("true")"), "SSH tunnel response was malformed"},
      {"six values",
       [](const AccountReply&) { return R"("sshTunnel":[true,"1.2.3.4",22,"u","k","p"])"; },
       "SSH tunnel response was malformed"},
      {"seven values: no expiry",
       [](const AccountReply&) {
         return R"("sshTunnel":[true,"198.51.100.4",22,"zarn-user",)" + HOST_KEY_JSON + "," +
                PRIVATE_KEY_JSON + ",null]";
       },
       lifetime},
      {"plan with only required true",
       [](const AccountReply&) { return R"("sshTunnel":{"required":true})"; },
       "SSH tunnel response omitted gatewayHost"},
      {"no required", with("required", ""), "SSH tunnel response omitted required"},
      {"null required", with("required", "null"), "SSH tunnel response omitted required"},
      {"no gateway host", with("gatewayHost", ""), "SSH tunnel response omitted gatewayHost"},
      {"blank username", with("username", R"(" ")"), "SSH tunnel response omitted username"},
      {"no host key", with("hostKey", "null"), "SSH tunnel response omitted hostKey"},
      {"host key with a comment", with("hostKey", R"("ssh-ed25519 AAAAC3 gw@zarn")"),
       "SSH tunnel hostKey must be one ssh-ed25519 public key"},
      {"no private key, bad gateway host",
       [](const AccountReply& t) {
         Json plan = Json::parse("{" + t.ssh_plan_members() + "}");
         plan.erase("privateKey");
         plan["gatewayHost"] = "gateway.zarn";
         return R"("sshTunnel":)" + plan.dump();
       },
       "SSH tunnel response omitted privateKey"},
      {"gateway host with a leading space", with("gatewayHost", R"(" 198.51.100.4")"),
       "SSH tunnel gatewayHost was not a literal IPv4 address"},
      {"bad username", with("username", R"("zarn.user")"), "SSH tunnel username was invalid"},
      {"not an OpenSSH key", with("privateKey", R"("-----BEGIN RSA PRIVATE KEY-----")"),
       "SSH tunnel privateKey was not an OpenSSH private key"},
      {"port 0", with("gatewayPort", "0"), "SSH tunnel gatewayPort was invalid"},
      {"bad certificate", with("certificate", R"("ssh-ed25519 AAAA")"),
       "SSH tunnel certificate was invalid"},
      {"no expiry", with("expiresAt", ""), lifetime},
      {"expired",
       [](const AccountReply& t) {
         return t.ssh_plan_with("expiresAt", std::to_string(t.now() + 4));
       },
       lifetime},
      {"plan checked before the grant is read",
       [](const AccountReply&) { return R"("sshTunnel":{"required":null},"gameAccess":null)"; },
       "SSH tunnel response omitted required"},
      {"null grant", [](const AccountReply&) { return R"("gameAccess":null)"; },
       "Game access response was malformed"},
      {"grant with allowed as text",
       [](const AccountReply&) { return R"("gameAccess":{"allowed":"yes"})"; },
       "Game access response was malformed"},
      {"allowed grant with a private host",
       [](const AccountReply& t) {
         return fmt::format(
             R"("gameAccess":{{"allowed":true,"host":"10.0.0.5","port":8484,"expiresAt":{}}})",
             t.now() + 600);
       },
       "gameAccess.host was not a public IPv4 address"},
      {"allowed grant that fails validation",
       [](const AccountReply& t) {
         return t.ssh_plan() + "," +
                R"("gameAccess":{"allowed":true,"host":"203.0.113.9","port":8485})";
       },
       "Game access response used an unexpected game port"},
      {"QUIC plan alone", [](const AccountReply&) { return R"("quicTunnel":{"token":"q"})"; },
       "Legacy QUIC authorization was rejected; complete launcher verification"},
      {"empty QUIC plan alone", [](const AccountReply&) { return R"("quicTunnel":{})"; },
       "Legacy QUIC authorization was rejected; complete launcher verification"},
      {"both QUIC plans alone",
       [](const AccountReply&) { return R"("quicTunnel":{},"quic_tunnel":{})"; },
       "Authentication response contained duplicate QUIC tunnel plans"},
      {"QUIC plan with a refusal",
       [](const AccountReply&) { return R"("quicTunnel":{},)" + refused_grant(""); },
       "Legacy QUIC authorization was rejected; complete launcher verification"},
  };
}

TEST_F(AccountReply, EveryLaterFailureRevokesAndLeavesTheSlotEmpty) {
  for (const auto& c : failure_cases()) {
    process_state::reset_all_for_tests();
    register_selection();
    store_marker();
    standin().set_account(account_with(c.members(*this)));
    Answer answer = fetch_user();
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.text, c.error) << c.name;
    EXPECT_FALSE(selection_kept()) << c.name;
    EXPECT_EQ(play::game_access_slot_kind(), GameAccessSlotKind::Empty) << c.name;
  }
}

TEST_F(AccountReply, EarlyOutcomesKeepTheAuthorizationAndTheSlot) {
  struct Case {
    StandinReply reply;
    std::string error;  // empty: the reply answered unchanged
  };
  const std::vector<Case> cases = {
      {account_with(""), ""},
      {StandinReply::json(500, R"({"gameAccess":null})"), "Failed to fetch user data (500)"},
      {StandinReply::json(403, ""), "Failed to fetch user data (403)"},
      {StandinReply::json(200, R"([{"gameAccess":null}])"),
       "Authentication response was not an object"},
      {StandinReply::json(200, R"({"sshTunnel":)"), "Failed to parse response: "},
  };
  for (const auto& c : cases) {
    process_state::reset_all_for_tests();
    register_selection();
    store_marker();
    standin().set_account(c.reply);
    Answer answer = fetch_user();
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << answer.text;
      EXPECT_EQ(answer.text, account_answer());
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_TRUE(answer.text.starts_with(c.error)) << answer.text;
    }
    EXPECT_TRUE(selection_kept()) << c.error;
    EXPECT_EQ(play::game_access_slot_kind(), GameAccessSlotKind::Refused) << c.error;
  }
}

TEST_F(AccountReply, AnExpiredTokenRevokesAndEmptiesTheSlot) {
  register_selection();
  store_marker();
  standin().set_account(StandinReply::json(401, R"({"message":"expired"})"));
  Answer answer = fetch_user();
  EXPECT_EQ(answer.text, "Token expired");
  EXPECT_FALSE(selection_kept());
  EXPECT_EQ(play::game_access_slot_kind(), GameAccessSlotKind::Empty);
  auto request = standin().only_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/auth/user");
  EXPECT_EQ(request.header("x-auth-token"), "tok-9");
}

TEST_F(AccountReply, NoKeyOrTokenReachesPrintedLinesOrErrors) {
  out::Capture printed;
  std::vector<std::string> texts;
  standin().set_account(account_with(ssh_plan()));
  texts.push_back(fetch_user("tok-SECRET").text);
  standin().set_account(account_with(ssh_plan_with("expiresAt", "1")));
  texts.push_back(fetch_user("tok-SECRET").text);
  standin().set_account(StandinReply::json(200, R"({"privateKey":"KEYSECRET)"));
  texts.push_back(fetch_user("tok-SECRET").text);
  standin().set_account(account_with(R"("sshTunnel":{"required":true,"gatewayHost":"KEYSECRET"})"));
  texts.push_back(fetch_user("tok-SECRET").text);
  for (const auto& line : printed.lines()) texts.push_back(line);
  for (const auto& text : texts) {
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(text.find("KEY-----"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace zarn::test
