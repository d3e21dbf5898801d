#include "access_grants/ssh_credentials.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace zarn::ssh_tunnel {
namespace {

// Notes, for every secret buffer freed while it lives, whether only zeros were left in it.
class WipeWatch {
 public:
  WipeWatch() {
    set_wiped_buffer_observer_for_tests([this](std::string_view buffer) {
      bool zero = std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\0'; });
      std::lock_guard lock(mutex_);
      zeroed_[buffer.data()] = zero;
    });
  }
  ~WipeWatch() { set_wiped_buffer_observer_for_tests(nullptr); }

  // Whether the buffer at `data` was freed, and held only zeros by then.
  std::optional<bool> freed_zeroed(const char* data) const {
    std::lock_guard lock(mutex_);
    auto it = zeroed_.find(data);
    if (it == zeroed_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<const void*, bool> zeroed_;
};

SshTunnelGrant sample_grant() {
  SshTunnelGrant grant;
  grant.host = SecretText("203.0.113.7");
  grant.port = 2222;
  grant.username = SecretText("zarn-user");
  grant.host_key = SecretText("ssh-ed25519 AAAAhostkey");
  grant.private_key =
      SecretText("-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n-----END OPENSSH PRIVATE KEY-----");
  grant.certificate = SecretText("ssh-ed25519-cert-v01@openssh.com AAAAcert");
  grant.expires_at = 1'800'000'600;
  return grant;
}

TEST(SshCredentials, EveryTextOfADroppedGrantIsZeroedBeforeItsBufferIsFreed) {
  WipeWatch watch;
  std::vector<const char*> buffers;
  {
    SshTunnelGrant grant = sample_grant();
    for (const SecretText* text :
         {&grant.host, &grant.username, &grant.host_key, &grant.private_key, &*grant.certificate})
      buffers.push_back(text->reveal().data());
  }
  for (const char* buffer : buffers) EXPECT_EQ(watch.freed_zeroed(buffer), true);
}

TEST(SshCredentials, AReplacedGrantAndADroppedPlanAreWipedToo) {
  WipeWatch watch;
  SshTunnelGrant grant = sample_grant();
  const char* old_key = grant.private_key.reveal().data();
  grant = sample_grant();
  EXPECT_EQ(watch.freed_zeroed(old_key), true);

  const char* plan_key = nullptr;
  {
    SshTunnelPlan plan;
    plan.host_key = SecretText("  ssh-ed25519 AAAAuntrimmed ");
    plan.private_key = SecretText("private");
    plan.ssh_port = 22;
    plan_key = plan.host_key.reveal().data();
    zeroize_ssh_tunnel_plan(plan);
    EXPECT_TRUE(plan.host_key.empty());
    EXPECT_EQ(plan.ssh_port, 0);
  }
  EXPECT_EQ(watch.freed_zeroed(plan_key), true);
}

TEST(SshCredentials, ZeroizeEmptiesEveryFieldInPlace) {
  SshTunnelGrant grant = sample_grant();
  zeroize_ssh_tunnel_grant(grant);
  EXPECT_TRUE(grant.host.empty());
  EXPECT_TRUE(grant.private_key.empty());
  EXPECT_FALSE(grant.certificate.has_value());
  EXPECT_EQ(grant.port, 0);
  EXPECT_EQ(grant.expires_at, 0u);
}

}  // namespace
}  // namespace zarn::ssh_tunnel
