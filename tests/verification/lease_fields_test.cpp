#include "verification/lease_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verification/strict_base64.hpp"

namespace zarn::play {
namespace {

UtcSeconds at(std::int64_t seconds) { return UtcSeconds(std::chrono::seconds(seconds)); }

std::chrono::system_clock::time_point moment(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

TEST(LeaseWindow, IssueTimeLifetimeAndExpiryAroundNow) {
  struct Case {
    std::int64_t now, issued, expires;
    std::optional<GatewayLeaseError> expected;
  };
  using E = GatewayLeaseError;
  const std::vector<Case> cases{
      {1000, 990, 1100, std::nullopt},
      {1000, 1006, 1100, E::LifetimeInvalid},  // issued more than 5 s ahead
      {1000, 1005, 1125, std::nullopt},        // 5 s ahead, living 120 s
      {1000, 879, 999, E::Expired},            // expiry is tested first
      {1000, 879, 1001, E::LifetimeInvalid},   // issued 121 s ago
      {1000, 881, 1001, std::nullopt},         // issued 119 s ago, living 120 s
      {1000, 900, 1021, E::LifetimeInvalid},   // lifetime 121
      {1000, 900, 1020, std::nullopt},         // lifetime 120
      {1096, 1100, 1100, E::LifetimeInvalid},  // lifetime 0
      {1000, 1001, 1000, E::Expired},
      {1000, 1000, 1001, std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check_lease_window(at(c.issued), at(c.expires), moment(c.now));
    const std::string name =
        std::to_string(c.now) + " " + std::to_string(c.issued) + " " + std::to_string(c.expires);
    if (c.expected) {
      ASSERT_FALSE(checked) << name;
      EXPECT_EQ(checked.error(), *c.expected) << name;
    } else {
      EXPECT_TRUE(checked) << name;
    }
  }
}

TEST(LeaseWindow, NowIsRoundedDownToWholeSeconds) {
  const auto just_before = moment(1000) - std::chrono::milliseconds(1);
  EXPECT_TRUE(check_lease_window(at(990), at(1000), just_before));
  EXPECT_EQ(check_lease_window(at(990), at(1000), moment(1000)).error(),
            GatewayLeaseError::Expired);
}

TEST(LeaseTimestamps, UpToTheLastSecondOfTheYear9999) {
  EXPECT_EQ(unix_to_datetime(0)->time_since_epoch().count(), 0);
  EXPECT_EQ(unix_to_datetime(253402300799)->time_since_epoch().count(), 253402300799);
  EXPECT_EQ(unix_to_datetime(253402300800).error(), GatewayLeaseError::TimestampInvalid);
  EXPECT_EQ(unix_to_datetime(UINT64_MAX).error(), GatewayLeaseError::TimestampInvalid);
}

TEST(LeaseIdentifiers, LongAndShortRules) {
  struct Case {
    std::string text;
    bool identifier, short_identifier;
  };
  const std::vector<Case> cases{
      {"a", true, true},
      {"7", true, true},
      {"gw-1.eu_2", true, true},
      {"lease:1@zarn", true, false},
      {"-a", false, false},
      {"a_", false, false},
      {"a@", false, false},
      {"", false, false},
      {"a b", false, false},
      {"a\xc3\xa9z", false, false},
      {std::string(64, 'x'), true, true},
      {std::string(65, 'x'), true, false},
      {std::string(128, 'x'), true, false},
      {std::string(129, 'x'), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_identifier(c.text).has_value(), c.identifier) << c.text;
    EXPECT_EQ(is_valid_short_identifier(c.text).has_value(), c.short_identifier) << c.text;
  }
}

TEST(LeaseAddresses, PublicRangesOnly) {
  const std::vector<std::array<std::uint8_t, 4>> refused{
      {0, 1, 2, 3},         {10, 0, 0, 1},       {127, 0, 0, 1},   {100, 64, 0, 1},
      {100, 127, 255, 255}, {169, 254, 1, 1},    {172, 16, 0, 0},  {172, 31, 255, 255},
      {192, 0, 0, 8},       {192, 0, 2, 10},     {192, 168, 1, 1}, {198, 18, 0, 1},
      {198, 19, 0, 1},      {198, 51, 100, 7},   {203, 0, 113, 7}, {224, 0, 0, 1},
      {240, 0, 0, 1},       {255, 255, 255, 255}};
  const std::vector<std::array<std::uint8_t, 4>> accepted{
      {1, 1, 1, 1},        {100, 63, 255, 255}, {100, 128, 0, 1},  {169, 253, 0, 1},
      {172, 15, 255, 255}, {172, 32, 0, 1},     {192, 0, 1, 1},    {192, 0, 3, 1},
      {198, 17, 0, 1},     {198, 20, 0, 1},     {198, 51, 101, 1}, {203, 0, 112, 1},
      {223, 255, 255, 255}};
  for (const auto& a : refused)
    EXPECT_EQ(is_public_ipv4(a).error(), GatewayLeaseError::IpNotPublic)
        << int(a[0]) << "." << int(a[1]) << "." << int(a[2]) << "." << int(a[3]);
  for (const auto& a : accepted)
    EXPECT_TRUE(is_public_ipv4(a))
        << int(a[0]) << "." << int(a[1]) << "." << int(a[2]) << "." << int(a[3]);
}

TEST(LeaseBase64, ExactFormsOfSixteenAndThirtyTwoBytes) {
  const auto e = GatewayLeaseError::NonceInvalid;
  std::string sixteen = encode_base64_url(std::string(16, '\x5a'));
  std::string thirty_two = encode_base64_url(std::string(32, '\x5a'));
  ASSERT_EQ(sixteen.size(), 22u);
  ASSERT_EQ(thirty_two.size(), 43u);
  EXPECT_EQ(decode_base64_16(sixteen, e)->size(), 16u);
  EXPECT_EQ(decode_base64_32(thirty_two, e)->size(), 32u);
  EXPECT_EQ(decode_base64_32(sixteen, e).error(), e);
  EXPECT_EQ(decode_base64_16(thirty_two, e).error(), e);
  EXPECT_EQ(decode_base64_exact(sixteen, 32, GatewayLeaseError::TicketInvalid)->size(), 16u);
  EXPECT_EQ(decode_base64_exact(thirty_two + "A", 32, e).error(), e) << "44 characters";
  EXPECT_EQ(decode_base64_exact("", 32, e).error(), e);
  EXPECT_EQ(decode_base64_exact("AA==", 32, e).error(), e);
  EXPECT_EQ(decode_base64_exact(std::string(21, 'A') + "=", 16, e).error(), e);
  // The caller's code is the one raised.
  EXPECT_EQ(decode_base64_16("!", GatewayLeaseError::RefreshNonceInvalid).error(),
            GatewayLeaseError::RefreshNonceInvalid);
}

TEST(StrictBase64, CanonicalUnpaddedUrlSafeTextOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases{
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg", "foob"},
      {"-_8", "\xfb\xff"},
      {"AAAA", std::string(3, '\0')},
      {"", std::nullopt},
      {"Z", std::nullopt},
      {"Zm9vY", std::nullopt},  // a stray character
      {"Zh", std::nullopt},
      {"Zm9", std::nullopt},  // spare bits set
      {"Zg==", std::nullopt},
      {"+/8", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {std::string("Zm\0v", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = decode_base64_strict(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(decoded->reveal(), *c.bytes) << c.text;
      EXPECT_EQ(encode_base64_url(*c.bytes), c.text);
    } else {
      EXPECT_FALSE(decoded) << c.text;
    }
  }
}

TEST(StrictBase64, EveryByteValueRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (std::size_t size : {1u, 2u, 3u, 255u, 256u}) {
    const std::string bytes = all.substr(0, size);
    auto decoded = decode_base64_strict(encode_base64_url(bytes));
    ASSERT_TRUE(decoded) << size;
    EXPECT_EQ(decoded->reveal(), bytes) << size;
  }
}

}  // namespace
}  // namespace zarn::play
