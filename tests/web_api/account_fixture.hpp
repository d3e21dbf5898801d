#pragma once

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "access_grants/game_access_slot.hpp"
#include "common/clock.hpp"
#include "common/process_state.hpp"
#include "play_verification/live_selection.hpp"
#include "play_verification/observers.hpp"
#include "support/temp_dir.hpp"
#include "support/web_standin/account_replies.hpp"
#include "web_api/sign_in.hpp"
#include "web_fixture.hpp"

namespace zarn::test {

inline const std::string PRIVATE_KEY =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAKEYSECRET\n"
    "-----END OPENSSH PRIVATE KEY-----\n";
inline const std::string PRIVATE_KEY_JSON =
    R"("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAKEYSECRET\n-----END OPENSSH PRIVATE KEY-----\n")";
inline const std::string HOST_KEY_JSON = R"("ssh-ed25519 AAAAC3NzaHOSTKEY\n")";
inline const std::string CERTIFICATE = "ssh-ed25519-cert-v01@openssh.com AAAACERTSECRET";

// The account reply's own members, sorted, with the grant summary where it sorts in.
inline std::string account_answer(const std::string& summary = "") {
  std::string game_access = summary.empty() ? "" : R"("gameAccess":)" + summary + ",";
  return R"({"characters":[{"id":101,"level":54,"name":"Rowan"}],)" + game_access +
         R"("id":7,"username":"standin","votePoints":12})";
}

inline std::string sign_in_answer(const std::string& summary = "") {
  std::string game_access = summary.empty() ? "" : R"("gameAccess":)" + summary + ",";
  return "{" + game_access +
         R"("token":"standin-token","user":{"characters":[],"id":7,"username":"standin"}})";
}

// Sign-in and account commands against the stand-in, on a manual clock, with a game folder
// whose live selection a test can register to see whether a call revoked it.
class AccountTest : public WebServiceTest {
 protected:
  void SetUp() override {
    WebServiceTest::SetUp();
    process_state::reset_all_for_tests();
    set_clock_for_tests(clock_);
    folder_.write("ZarnClient.exe", "MZ");
  }

  void TearDown() override {
    clock_->advance(std::chrono::hours(1));  // lets the selections' expiry tasks end
    set_clock_for_tests(nullptr);
    process_state::reset_all_for_tests();
    WebServiceTest::TearDown();
  }

  void register_selection() {
    ASSERT_TRUE(play::select_live_server(3, folder_ / "ZarnClient.exe"));
    ASSERT_TRUE(play::peek_live_selection().has_value());
  }
  bool selection_kept() const { return play::peek_live_selection().has_value(); }

  // The account fetch through the command table: this build's own, with or without the
  // verification switch.
  Answer fetch_user(const std::string& token = "tok-9") {
    return invoke("api_get_user", {{"token", token}});
  }

 public:
  // Reply builders, for the case tables too.
  std::uint64_t now() const { return static_cast<std::uint64_t>(clock_->unix_seconds()); }

  // A game-access grant that passes validation.
  std::string allowed_grant(std::string extra = "") const {
    return fmt::format(
        R"("gameAccess":{{"allowed":true,"host":"203.0.113.9","port":8484,"expiresAt":{},"assignmentId":"a-1","tier":"gold"{}}})",
        now() + 600, extra);
  }
  std::string allowed_summary() const {
    return fmt::format(R"({{"allowed":true,"expiresAt":{},"tier":"gold"}})", now() + 600);
  }

  // The members of a complete SSH plan that passes every check.
  std::string ssh_plan_members() const {
    return fmt::format(
        R"("required":true,"gatewayHost":"198.51.100.4","gatewayPort":2222,"username":"zarn-user","hostKey":{},"privateKey":{},"certificate":"{}","expiresAt":{})",
        HOST_KEY_JSON, PRIVATE_KEY_JSON, CERTIFICATE, now() + 900);
  }
  std::string ssh_plan(const std::string& name = "sshTunnel") const {
    return "\"" + name + "\":{" + ssh_plan_members() + "}";
  }
  // The complete plan with one member replaced (or removed, when `value` is empty).
  std::string ssh_plan_with(const std::string& member, const std::string& value) const {
    Json plan = Json::parse("{" + ssh_plan_members() + "}");
    if (value.empty())
      plan.erase(member);
    else
      plan[member] = Json::parse(value);
    return R"("sshTunnel":)" + plan.dump();
  }

 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  TempDir folder_;
};

}  // namespace zarn::test
