#include "verification/provider_channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stand_in/http_server.hpp"

namespace zarn::play {
namespace {

using zarn::test::HttpServer;
using zarn::test::ServerRequest;
using zarn::test::ServerResponse;

http::ClientFactory trusting_the_test_authority() { return {HttpServer::ca_file()}; }

TEST(ProviderChannel, OnlyAnHttpsOriginOpens) {
  const std::vector<std::string> refused{"http://provider.example",
                                         "provider.example",
                                         "https://",
                                         "https://user@provider.example",
                                         "https://provider.example/verify",
                                         "https://provider.example?x=1",
                                         "https://provider.example:",
                                         "https://provider.example:44a",
                                         "https://provider.example:443:1",
                                         "HTTPS://provider.example",
                                         "https://provider example"};
  for (const auto& origin : refused) {
    auto channel = ProviderChannel::open(origin, trusting_the_test_authority());
    ASSERT_FALSE(channel) << origin;
    EXPECT_EQ(channel.error().text(), PROVIDER_ORIGIN_NOT_HTTPS) << origin;
  }
  for (std::string origin :
       {"https://provider.example", "https://provider.example/", "https://127.0.0.1:8443"}) {
    auto channel = ProviderChannel::open(origin, trusting_the_test_authority());
    ASSERT_TRUE(channel) << origin;
    if (origin.ends_with('/')) origin.pop_back();
    EXPECT_EQ(channel->origin(), origin);
  }
}

class ProviderOverTls : public ::testing::Test {
 protected:
  ProviderOverTls() {
    provider_.route("POST", "/claim", [](const ServerRequest& request) {
      return ServerResponse::text(200, "claimed " + request.body);
    });
    provider_.route("POST", "/moved", [this](const ServerRequest&) {
      ServerResponse moved = ServerResponse::text(307, "");
      moved.headers.push_back({"Location", provider_.url() + "/claim"});
      return moved;
    });
  }

  HttpServer provider_{{.transport = HttpServer::Transport::Tls}};
};

TEST_F(ProviderOverTls, RepliesComeFromTheAuthenticatedProvider) {
  auto channel = ProviderChannel::open(provider_.url(), trusting_the_test_authority());
  ASSERT_TRUE(channel) << channel.error().text();
  auto reply = channel->post_json("/claim", R"({"sessionId":"s1"})");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->head.status, 200);
  EXPECT_EQ(reply->body, R"(claimed {"sessionId":"s1"})");
  EXPECT_FALSE(channel->post_json("claim", "{}")) << "a path outside the origin";
}

TEST_F(ProviderOverTls, AProviderWhoseCertificateNoTrustedAuthoritySignedIsRefused) {
  // The system's authorities never signed the test server's certificate.
  auto channel = ProviderChannel::open(provider_.url(), http::ClientFactory{});
  ASSERT_TRUE(channel);
  auto reply = channel->post_json("/claim", "{}");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().stage, http::FailureStage::Request);
  EXPECT_EQ(provider_.requests_for("/claim"), 0u);
}

TEST_F(ProviderOverTls, ARedirectIsAnAnswerNotARoad) {
  auto channel =
      ProviderChannel::open(provider_.url(), trusting_the_test_authority(), {.max_redirects = 10});
  ASSERT_TRUE(channel);
  auto reply = channel->post_json("/moved", "{}");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->head.status, 307);
  EXPECT_EQ(provider_.requests_for("/claim"), 0u);
}

}  // namespace
}  // namespace zarn::play
