#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stand_in/http_server.hpp"

namespace zarn::test {

enum class ProviderOperation { Start, Poll, Claim, Refresh };

// A session as the stand-in provider knows it from its start request.
struct ProviderSessionSeen {
  std::string id;
  std::array<std::uint8_t, 32> x25519_public{};
  std::array<std::uint8_t, 32> ed25519_public{};
};

struct ProviderRefreshSeen {
  std::string lease_id;
  std::uint64_t generation = 0;
  std::string refresh_nonce;
  int reason = 0;
};

// What a claim or refresh hands out: the lease JSON text, sealed to the session's key by the
// stand-in, and the expiry reported with it.
struct ProviderLeaseAnswer {
  std::string lease_json;
  std::uint64_t expires_at = 0;  // Unix seconds
};
// The refresh is absent for a claim.
using LeaseMaker = std::function<ProviderLeaseAnswer(const ProviderSessionSeen&,
                                                     const std::optional<ProviderRefreshSeen>&)>;

// The verification provider on https over loopback, signed by the test CA. A session polls
// pending until the test passes the browser check; claims and refreshes answer what the lease
// maker builds once the session's signature over the nonce holds. Any operation can be made
// to answer a failure code, or to hold its answers until released. GET /launcher/verify/<id>
// serves a small page for the window.
class VerificationProviderStandIn {
 public:
  explicit VerificationProviderStandIn(std::string site_host);
  ~VerificationProviderStandIn();

  std::string origin() const { return server_.url(); }
  HttpServer& server() { return server_; }

  void set_lease_maker(LeaseMaker maker);
  // Starts whose installation proof this Ed25519 key did not sign answer failure code 6.
  void trust_installation(const std::array<std::uint8_t, 32>& public_key);
  // Runs for each start, before the answer goes out.
  void on_start(std::function<void(const ProviderSessionSeen&)> observer);
  // The session answer's expiry (seconds from now) and browser URL; by default 300 s and
  // https://<site host>/launcher/verify/<id>.
  void set_session_lifetime(std::int64_t seconds);
  void set_browser_url(std::function<std::string(const std::string& id)> url_of);

  void pass_browser_check();
  // The nonce text polls answer once the check was passed; by default 32 bytes in Base64.
  void set_nonce_text(std::string text);
  void fail(ProviderOperation operation, std::uint32_t code);
  // The next answer of `operation` only, ahead of a lasting failure.
  void fail_once(ProviderOperation operation, std::uint32_t code);
  void clear_failure(ProviderOperation operation);
  void hold(ProviderOperation operation);
  // Lets every held answer go and holds nothing more.
  void release();

  std::size_t count(ProviderOperation operation) const;
  std::vector<ProviderRefreshSeen> refreshes() const;
  std::optional<ProviderSessionSeen> last_session() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  HttpServer server_{{.transport = HttpServer::Transport::Tls}};
};

// Seconds since 1970 as ISO-8601 in UTC.
std::string iso8601_of(std::int64_t unix_seconds);

}  // namespace zarn::test
