#include "verification/provider_replies.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.hpp"

namespace zarn::play {
namespace {

TEST(Iso8601, InstantsZonesAndFractions) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> seconds;
  };
  const std::vector<Case> cases{
      {"2030-01-01T00:00:00Z", 1893456000},
      {"2030-01-01T01:00:00+01:00", 1893456000},
      {"2029-12-31T23:30:00-00:30", 1893456000},
      {"2030-01-01T00:00:00.123456789Z", 1893456000},
      {"2030-01-01T00:00:00.5+00:00", 1893456000},
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2000-02-29T00:00:00Z", 951782400},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2030-01-01T00:00:00.1234567890Z", std::nullopt},  // ten fraction digits
      {"2030-01-01T00:00:00.Z", std::nullopt},
      {"2030-01-01T00:00:00", std::nullopt},  // no zone
      {"2030-01-01 00:00:00Z", std::nullopt},
      {"2030-01-01T00:00:00z", std::nullopt},
      {"2030-01-01T00:00:00ZZ", std::nullopt},
      {"2030-01-01T00:00:00+0100", std::nullopt},
      {"2030-01-01T00:00:00+01:00:00", std::nullopt},
      {"2030-01-01T00:00:00+24:00", std::nullopt},
      {"2030-01-01T00:00:00+23:60", std::nullopt},
      {"2030-01-01T00:00:00+23:59", 1893456000 - 23 * 3600 - 59 * 60},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2100-02-29T00:00:00Z", std::nullopt},
      {"2030-04-31T00:00:00Z", std::nullopt},
      {"2030-13-01T00:00:00Z", std::nullopt},
      {"2030-00-01T00:00:00Z", std::nullopt},
      {"2030-01-00T00:00:00Z", std::nullopt},
      {"2030-01-01T24:00:00Z", std::nullopt},
      {"2030-01-01T00:60:00Z", std::nullopt},
      {"2030-01-01T00:00:60Z", std::nullopt},  // no leap second
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"1970-01-01T00:30:00+01:00", std::nullopt},  // before the epoch once the offset is taken off
      {"+030-01-01T00:00:00Z", std::nullopt},
      {"2030-1-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_iso8601(c.text);
    if (c.seconds) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.seconds) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), (VerificationFailure{std::string(MALFORMED_TIMESTAMP), 4}))
          << c.text;
    }
  }
}

TEST(Iso8601, FixedDigitFieldsStayInsideTheText) {
  EXPECT_EQ(parse_fixed_digits("x2030", 1, 4), 2030u);
  EXPECT_EQ(parse_fixed_digits("0007", 0, 4), 7u);
  EXPECT_FALSE(parse_fixed_digits("203", 0, 4));
  EXPECT_FALSE(parse_fixed_digits("2030", 5, 1));
  EXPECT_FALSE(parse_fixed_digits("20 0", 0, 4));
  EXPECT_FALSE(parse_fixed_digits("-203", 0, 4));
}

// 1000 s after the epoch is 00:16:40.
TEST(LeaseExpiration, AcceptedWindowAfterNow) {
  struct Case {
    std::string expiry;
    bool passes;
  };
  const std::vector<Case> cases{
      {"1970-01-01T00:16:41Z", true},   // 1001
      {"1970-01-01T00:16:40Z", false},  // 1000: not after now
      {"1970-01-01T00:18:40Z", true},   // 1120 = now + 30 + 90
      {"1970-01-01T00:18:41Z", false},  // 1121
  };
  for (const auto& c : cases) {
    auto checked = check_lease_expiration(100, c.expiry, 1000, 30);
    if (c.passes) {
      EXPECT_TRUE(checked) << c.expiry;
    } else {
      ASSERT_FALSE(checked) << c.expiry;
      EXPECT_EQ(checked.error(), (VerificationFailure{std::string(INVALID_LEASE_EXPIRATION), 5}));
    }
  }
  EXPECT_EQ(*check_lease_expiration(100, "1970-01-01T00:16:41Z", 1000, 30), 1001u);
}

TEST(LeaseExpiration, LengthFirstThenTimestampThenWindow) {
  const VerificationFailure invalid_lease{std::string(INVALID_ENCRYPTED_LEASE), 4};
  EXPECT_EQ(check_lease_expiration(0, "1970-01-01T00:16:41Z", 1000, 30).error(), invalid_lease);
  EXPECT_EQ(check_lease_expiration(5545, "not a time", 1000, 30).error(), invalid_lease);
  EXPECT_TRUE(check_lease_expiration(5544, "1970-01-01T00:16:41Z", 1000, 30));
  EXPECT_EQ(check_lease_expiration(10, "not a time", 1000, 30).error(),
            (VerificationFailure{std::string(MALFORMED_TIMESTAMP), 4}));
  // The allowance saturates instead of wrapping round to a window in the past.
  const auto huge = std::numeric_limits<std::uint64_t>::max();
  EXPECT_TRUE(check_lease_expiration(10, "9999-12-31T23:59:59Z", 1000, huge));
}

TEST(ProviderIdentifier, PrintableAsciiUpToTheLimit) {
  const VerificationFailure malformed{std::string(MALFORMED_IDENTIFIER), 4};
  EXPECT_TRUE(check_provider_identifier(std::string(512, 'a'), 512));
  EXPECT_TRUE(check_provider_identifier("!~", 256));
  EXPECT_EQ(check_provider_identifier(std::string(513, 'a'), 512).error(), malformed);
  EXPECT_EQ(check_provider_identifier("", 512).error(), malformed);
  EXPECT_EQ(check_provider_identifier("a b", 512).error(), malformed);
  EXPECT_EQ(check_provider_identifier("a\tb", 512).error(), malformed);
  EXPECT_EQ(check_provider_identifier("a\x7f", 512).error(), malformed);
  EXPECT_EQ(check_provider_identifier("caf\xc3\xa9", 512).error(), malformed);
}

TEST(ProviderFailure, TableOfCodes) {
  const std::string unavailable = "Verification service is temporarily unavailable";
  const std::vector<VerificationFailure> expected{
      {unavailable, 1},
      {"Lease refresh proof was rejected", 8},
      {unavailable, 1},
      {"Website login expired; sign in again", 2},
      {"Verification expired; start again", 5},
      {"Verification expired; start again", 5},
      {"Account access is unavailable", 3},
      {"No gateway is currently available; try again later", 1},
  };
  for (std::uint32_t code = 0; code < expected.size(); ++code)
    EXPECT_EQ(provider_failure(code), expected[code]) << code;
  // A code the table does not know counts as the service failing.
  EXPECT_EQ(provider_failure(8), (VerificationFailure{unavailable, 1}));
  EXPECT_EQ(provider_failure(UINT32_MAX), (VerificationFailure{unavailable, 1}));
}

class FixedWallClock : public ManualClock {
 public:
  explicit FixedWallClock(std::chrono::system_clock::time_point wall) : wall_(wall) {}
  std::chrono::system_clock::time_point wall_now() override { return wall_; }

 private:
  std::chrono::system_clock::time_point wall_;
};

TEST(UnixNow, WholeSecondsOfTheProcessClockAndNothingBefore1970) {
  using std::chrono::system_clock;
  set_clock_for_tests(std::make_shared<FixedWallClock>(system_clock::time_point(
      std::chrono::seconds(1'900'000'000) + std::chrono::milliseconds(999))));
  EXPECT_EQ(*unix_now(), 1'900'000'000u);
  set_clock_for_tests(
      std::make_shared<FixedWallClock>(system_clock::time_point(std::chrono::seconds(0))));
  EXPECT_EQ(*unix_now(), 0u);
  set_clock_for_tests(
      std::make_shared<FixedWallClock>(system_clock::time_point(-std::chrono::seconds(1))));
  EXPECT_EQ(unix_now().error(), (VerificationFailure{"System clock is before the Unix epoch", 0}));
  set_clock_for_tests(nullptr);
}

}  // namespace
}  // namespace zarn::play
