#include "play_verification/verification_window.hpp"

#include <gtest/gtest.h>

namespace zarn::play {
namespace {

const VerificationHosts HOSTS{"zarn.example", "challenges.cloudflare.com"};

TEST(VerificationWindow, TheFilterLetsThroughOnlyTheTwoHostsAndTwoAboutPages) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://zarn.example/launcher/verify/s-1", true},
      {"https://ZARN.example/anything?x=1#top", true},
      {"https://zarn.example:443/launcher", true},
      {"https://challenges.cloudflare.com/cdn-cgi/challenge-platform/h/b", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"https://zarn.example:8443/launcher", false},
      {"http://zarn.example/launcher", false},
      {"http://challenges.cloudflare.com/", false},
      {"https://www.zarn.example/", false},
      {"https://zarn.example.evil.test/", false},
      {"https://zarn.example./", false},
      {"https://user@zarn.example/", false},
      {"https://:secret@zarn.example/", false},
      {"https://evil.test\\@zarn.example/", false},
      {"https://evil.test/#https://zarn.example/", false},
      {"https://zarn.example /", false},
      {"https:///launcher", false},
      {"about:blank#x", false},
      {"about:blank?x", false},
      {"about://zarn.example/blank", false},
      {"about:config", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"file:///etc/passwd", false},
      {"wss://zarn.example/", false},
      {"", false},
      {"zarn.example/launcher", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allow_verification_navigation(c.url, HOSTS), c.allowed) << c.url;
  }
}

TEST(VerificationWindow, UrlPartsAsTheFilterReadsThem) {
  auto url = parse_url("HTTPS://a:b@Zarn.Example:8443/launcher/verify/s%2D1?q=1#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "zarn.example");
  EXPECT_EQ(url->username, "a");
  EXPECT_EQ(url->password, "b");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path_segments, (std::vector<std::string>{"launcher", "verify", "s%2D1"}));
  EXPECT_EQ(percent_decode(url->path_segments[2]), "s-1");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "f");
  EXPECT_FALSE(percent_decode("s%2"));
  EXPECT_FALSE(percent_decode("s%zz"));
  EXPECT_FALSE(parse_url("https://zarn.example:65536/"));
  EXPECT_FALSE(drop_verification_request("https://zarn.example/file.zip"));
}

}  // namespace
}  // namespace zarn::play
