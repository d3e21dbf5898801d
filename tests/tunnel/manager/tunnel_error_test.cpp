#include "tunnel/manager/tunnel_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zarn::tunnel {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TunnelMessage, IsOneLineOfAtMost256Characters) {
  const std::string e_acute = "\xC3\xA9";
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"first line\r\nsecond line", "first line  second line"},
      {"a\rb\nc", "a b c"},
      {repeat("x", 300), repeat("x", 256)},
      {repeat(e_acute, 256), repeat(e_acute, 256)},  // the bound counts characters, not bytes
      {repeat(e_acute, 257), repeat(e_acute, 256)},
      {"  kept spaces  ", "  kept spaces  "},
      {"\tTabs stay\t", "\tTabs stay\t"},
      {"", "Tunnel operation failed"},
      {"   ", "Tunnel operation failed"},
      {"\r\n", "Tunnel operation failed"},
      {"\xE3\x80\x80\xC2\xA0", "Tunnel operation failed"},  // Unicode white space only
      {repeat(" ", 256) + "late text", "Tunnel operation failed"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_tunnel_message(c.input), c.expected) << c.input;
    EXPECT_EQ(new_tunnel_error(tunnel_code::NETWORK, c.input).message(), c.expected) << c.input;
  }
}

TEST(TunnelError, KeepsItsCodeAndShowsOnlyItsMessage) {
  TunnelError error = new_tunnel_error(tunnel_code::PROTOCOL, "QUIC protocol frame was truncated");
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(tunnel_error_message(error), "QUIC protocol frame was truncated");
}

TEST(TunnelTicket, EmptyIsRefusedAndAnyByteIsKept) {
  auto empty = require_tunnel_ticket("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code(), 0);
  EXPECT_EQ(empty.error().message(), "Tunnel ticket was empty");

  auto one = require_tunnel_ticket(std::string(1, '\0'));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::string(1, '\0'));
}

}  // namespace
}  // namespace zarn::tunnel
