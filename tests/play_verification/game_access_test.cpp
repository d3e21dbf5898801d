#include "access_grants/game_access.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access_grants/game_access_slot.hpp"
#include "access_grants/ssh_credentials.hpp"
#include "common/clock.hpp"
#include "common/process_state.hpp"

namespace zarn::play {
namespace {

class GameAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_state::reset_all_for_tests();
    set_clock_for_tests(clock_);
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    process_state::reset_all_for_tests();
  }
  std::uint64_t now() const { return static_cast<std::uint64_t>(clock_->unix_seconds()); }

  GameAccessWire valid_grant() const {
    GameAccessWire grant;
    grant.allowed = true;
    grant.host = "203.0.113.9";
    grant.port = 8484;
    grant.expires_at = now() + 600;
    grant.assignment_id = "assign-1";
    return grant;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

Result<GameAccessWire> read_text(const std::string& text) {
  return deserialize_game_access_wire(text);
}

TEST_F(GameAccessTest, TheWireRecordReadsStrictlyButSkipsUnknownKeys) {
  auto only_allowed = read_text(R"({"allowed":false})");
  ASSERT_TRUE(only_allowed);
  EXPECT_FALSE(only_allowed->allowed);
  EXPECT_EQ(serialize_game_access_summary(*only_allowed).dump(), R"({"allowed":false})");

  auto nulls = read_text(R"({"allowed":true,"minLevel":null,"host":null,"extra":{"x":[1]}})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->min_level.has_value());
  EXPECT_FALSE(nulls->host.has_value());

  auto array = read_text(R"([true,"r","gold","203.0.113.9",8484,10,20,1800000600,"a-1"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->tier, "gold");
  EXPECT_EQ(array->port, 8484);
  EXPECT_EQ(array->assignment_id, "a-1");

  for (const char* bad : {R"({})", R"({"allowed":"true"})", R"({"allowed":true,"port":8484.0})",
                          R"({"allowed":true,"port":70000})", R"({"allowed":true,"expiresAt":-1})",
                          R"({"allowed":true,"port":8.4e3})", R"({"allowed":true,"reason":5})",
                          R"({"allowed":true,"allowed":true})", R"([true,null])", R"(null)",
                          R"("allowed")", R"({"allowed":true,"minLevel":4294967296})"}) {
    EXPECT_FALSE(read_text(bad)) << bad;
  }
  EXPECT_FALSE(deserialize_game_access_wire_value(Json(nullptr)));
  EXPECT_EQ(game_access_wire_field("minLevel"), GameAccessWireField::MinLevel);
  EXPECT_FALSE(game_access_wire_field("min_level"));
}

TEST_F(GameAccessTest, TheSummaryHasSixKeysInByteOrderAndNoAddress) {
  GameAccessWire grant = valid_grant();
  grant.reason = "ok";
  grant.tier = "gold";
  grant.min_level = 30;
  grant.highest_level = 80;
  EXPECT_EQ(serialize_game_access_summary(grant).dump(),
            R"({"allowed":true,"expiresAt":)" + std::to_string(now() + 600) +
                R"(,"highestLevel":80,"minLevel":30,"reason":"ok","tier":"gold"})");
}

TEST_F(GameAccessTest, ValidationFailsAtTheFirstBadFieldWithItsText) {
  struct Case {
    std::string name;
    void (*change)(GameAccessWire&, std::uint64_t now);
    std::string error;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"valid", [](GameAccessWire&, std::uint64_t) {}, ""},
      {"no host", [](GameAccessWire& g, std::uint64_t) { g.host.reset(); },
       "SSH tunnel response omitted gameAccess.host"},
      {"blank host", [](GameAccessWire& g, std::uint64_t) { g.host = "  "; },
       "SSH tunnel response omitted gameAccess.host"},
      {"private host", [](GameAccessWire& g, std::uint64_t) { g.host = "10.0.0.5"; },
       "gameAccess.host was not a public IPv4 address"},
      {"leading space", [](GameAccessWire& g, std::uint64_t) { g.host = " 203.0.113.9"; },
       "SSH tunnel gameAccess.host was not a literal IPv4 address"},
      {"no port", [](GameAccessWire& g, std::uint64_t) { g.port.reset(); },
       "Game access response omitted a valid port"},
      {"port 0", [](GameAccessWire& g, std::uint64_t) { g.port = 0; },
       "Game access response omitted a valid port"},
      {"port 8485", [](GameAccessWire& g, std::uint64_t) { g.port = 8485; },
       "Game access response used an unexpected game port"},
      {"no expiry", [](GameAccessWire& g, std::uint64_t) { g.expires_at.reset(); },
       "Game access response omitted expiresAt"},
      {"now + 5", [](GameAccessWire& g, std::uint64_t now) { g.expires_at = now + 5; }, ""},
      {"now + 86400", [](GameAccessWire& g, std::uint64_t now) { g.expires_at = now + 86400; }, ""},
      {"now + 4", [](GameAccessWire& g, std::uint64_t now) { g.expires_at = now + 4; },
       "SSH tunnel credentials were expired or had an invalid lifetime"},
      {"now + 86401", [](GameAccessWire& g, std::uint64_t now) { g.expires_at = now + 86401; },
       "SSH tunnel credentials were expired or had an invalid lifetime"},
      {"256-byte id",
       [](GameAccessWire& g, std::uint64_t) { g.assignment_id = std::string(256, 'a'); }, ""},
      {"257-byte id",
       [](GameAccessWire& g, std::uint64_t) { g.assignment_id = std::string(257, 'a'); },
       "Game access response used an invalid assignment"},
      {"empty id", [](GameAccessWire& g, std::uint64_t) { g.assignment_id = ""; },
       "Game access response used an invalid assignment"},
      {"id with space", [](GameAccessWire& g, std::uint64_t) { g.assignment_id = "a b"; },
       "Game access response used an invalid assignment"},
      {"id with slash", [](GameAccessWire& g, std::uint64_t) { g.assignment_id = "a/b"; },
       "Game access response used an invalid assignment"},
      {"no id", [](GameAccessWire& g, std::uint64_t) { g.assignment_id.reset(); }, ""},
      // The host is checked before the port.
      {"host before port",
       [](GameAccessWire& g, std::uint64_t) {
         g.host = "127.0.0.1";
         g.port = 1;
       },
       "gameAccess.host was not a public IPv4 address"},
  };
  for (const auto& c : cases) {
    GameAccessWire grant = valid_grant();
    c.change(grant, now());
    auto assignment = validate_game_access(grant);
    if (c.error.empty()) {
      ASSERT_TRUE(assignment) << c.name << ": " << assignment.error();
      EXPECT_EQ(assignment->host.reveal(), *grant.host) << c.name;
      EXPECT_EQ(assignment->port, 8484) << c.name;
      EXPECT_EQ(assignment->expires_at, *grant.expires_at) << c.name;
    } else {
      ASSERT_FALSE(assignment) << c.name;
      EXPECT_EQ(assignment.error(), c.error) << c.name;
    }
  }
}

TEST_F(GameAccessTest, AStoredGrantStartsWithItsHostTriedAndNoReplacements) {
  auto assignment = validate_game_access(valid_grant());
  ASSERT_TRUE(assignment);
  GameAccessGrant grant = init_game_access_grant(std::move(*assignment));
  EXPECT_EQ(grant.tried_hosts, std::unordered_set<std::string>{"203.0.113.9"});
  EXPECT_EQ(grant.replacement_count, 0u);
  EXPECT_EQ(grant.assignment.assignment_id->reveal(), "assign-1");
}

TEST_F(GameAccessTest, OnlyAGameAccessGrantCountsAsHeld) {
  EXPECT_EQ(game_access_slot_kind(), GameAccessSlotKind::Empty);
  EXPECT_FALSE(holds_game_access_grant());
  store_game_access_slot(ssh_tunnel::SshTunnelGrant{});
  EXPECT_EQ(game_access_slot_kind(), GameAccessSlotKind::SshTunnel);
  EXPECT_FALSE(holds_game_access_grant());
  store_game_access_slot(RefusedGameAccess{"no"});
  EXPECT_FALSE(holds_game_access_grant());
  store_game_access_slot(init_game_access_grant(validate_game_access(valid_grant()).value()));
  EXPECT_TRUE(holds_game_access_grant());
  GameAccessSlot taken = take_game_access_slot();
  EXPECT_EQ(kind_of(taken), GameAccessSlotKind::GameAccess);
  EXPECT_EQ(game_access_slot_kind(), GameAccessSlotKind::Empty);
  store_game_access_slot(std::move(taken));
  clear_game_access_grant();
  EXPECT_EQ(game_access_slot_kind(), GameAccessSlotKind::Empty);
}

}  // namespace
}  // namespace zarn::play
