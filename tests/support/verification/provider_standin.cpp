#include "verification/provider_standin.hpp"

#include <openssl/evp.h>

#include <ctime>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "verification/lease_sealer.hpp"
#include "verification/strict_base64.hpp"

namespace zarn::test {
namespace {

constexpr std::string_view PROOF_CONTEXT = "zarn-launcher-install-v1|";

std::optional<std::string> decoded(const Json& body, const char* key) {
  if (!body.contains(key) || !body[key].is_string()) return std::nullopt;
  auto bytes = play::decode_base64_strict(body[key].get<std::string>());
  if (!bytes) return std::nullopt;
  return std::string(bytes->reveal());
}

std::optional<std::array<std::uint8_t, 32>> key_of(const Json& body, const char* key) {
  auto bytes = decoded(body, key);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

bool signature_holds(const std::array<std::uint8_t, 32>& public_key, std::string_view message,
                     std::string_view signature) {
  EVP_PKEY* key =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok =
      key != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

ServerResponse json_answer(const Json& value) {
  ServerResponse response = ServerResponse::text(200, value.dump());
  response.headers.push_back({"Content-Type", "application/json"});
  return response;
}

ServerResponse failure_answer(std::uint32_t code) {
  ServerResponse response = json_answer(Json{{"failure", code}});
  response.status = 400;
  return response;
}

}  // namespace

struct VerificationProviderStandIn::State {
  std::string site_host;
  mutable std::mutex mutex;
  LeaseMaker lease_maker;
  std::function<void(const ProviderSessionSeen&)> start_observer;
  std::function<std::string(const std::string&)> browser_url;
  std::int64_t session_lifetime = 300;
  bool passed = false;
  std::optional<std::string> nonce_text;
  std::optional<std::array<std::uint8_t, 32>> installation_key;
  std::map<ProviderOperation, std::uint32_t> failures;
  std::multimap<ProviderOperation, std::uint32_t> one_shot_failures;
  std::map<ProviderOperation, bool> held;
  std::map<ProviderOperation, std::size_t> counts;
  std::map<std::string, ProviderSessionSeen> sessions;
  std::map<std::string, std::array<std::uint8_t, 32>> nonces;
  std::vector<ProviderRefreshSeen> refreshes;
  std::optional<ProviderSessionSeen> last;
  std::uint64_t next_id = 1;

  // The failure or hold of an operation, counted; nothing when it answers normally.
  std::optional<ServerResponse> before(ProviderOperation operation, bool& hold) {
    std::lock_guard lock(mutex);
    ++counts[operation];
    hold = held[operation];
    if (auto it = one_shot_failures.find(operation); it != one_shot_failures.end()) {
      ServerResponse response = failure_answer(it->second);
      one_shot_failures.erase(it);
      response.delivery.hold_head = hold;
      return response;
    }
    if (auto it = failures.find(operation); it != failures.end()) {
      ServerResponse response = failure_answer(it->second);
      response.delivery.hold_head = hold;
      return response;
    }
    return std::nullopt;
  }

  ServerResponse lease_answer(const ProviderSessionSeen& session,
                              const std::optional<ProviderRefreshSeen>& refresh) {
    LeaseMaker maker;
    {
      std::lock_guard lock(mutex);
      maker = lease_maker;
    }
    if (!maker) return failure_answer(7);
    ProviderLeaseAnswer lease = maker(session, refresh);
    LeaseSeal seal;
    seal.sender_secret.fill(0x33);
    seal.nonce.fill(0x44);
    return json_answer(
        Json{{"encryptedLease", seal_lease(lease.lease_json, session.x25519_public, seal)},
             {"expiresAt", iso8601_of(static_cast<std::int64_t>(lease.expires_at))}});
  }
};

VerificationProviderStandIn::VerificationProviderStandIn(std::string site_host)
    : state_(std::make_shared<State>()) {
  state_->site_host = std::move(site_host);
  auto state = state_;
  auto held = [](ServerResponse response, bool hold) {
    response.delivery.hold_head = hold;
    return response;
  };

  server_.route(
      "POST", "/launcher/verification/start", [state, held](const ServerRequest& request) {
        bool hold = false;
        if (auto refused = state->before(ProviderOperation::Start, hold)) return *refused;
        auto body = Json::parse(request.body, nullptr, false);
        auto x25519 = key_of(body, "x25519PublicKey");
        auto ed25519 = key_of(body, "ed25519PublicKey");
        auto proof = decoded(body, "installationProof");
        if (!x25519 || !ed25519 || !proof || !body.contains("furtherValue"))
          return held(failure_answer(2), hold);
        ProviderSessionSeen session;
        session.x25519_public = *x25519;
        session.ed25519_public = *ed25519;
        std::string proved = std::string(PROOF_CONTEXT) +
                             body["x25519PublicKey"].get<std::string>() + "|" +
                             body["ed25519PublicKey"].get<std::string>();
        std::function<void(const ProviderSessionSeen&)> observer;
        std::function<std::string(const std::string&)> browser_url;
        std::int64_t lifetime = 0;
        {
          std::lock_guard lock(state->mutex);
          session.id = "session-" + std::to_string(state->next_id++);
          if (state->installation_key && !signature_holds(*state->installation_key, proved, *proof))
            return held(failure_answer(6), hold);
          state->sessions[session.id] = session;
          state->last = session;
          observer = state->start_observer;
          browser_url = state->browser_url;
          lifetime = state->session_lifetime;
        }
        if (observer) observer(session);
        std::string url = browser_url
                              ? browser_url(session.id)
                              : "https://" + state->site_host + "/launcher/verify/" + session.id;
        return held(json_answer(Json{{"sessionId", session.id},
                                     {"expiresAt", iso8601_of(clock().unix_seconds() + lifetime)},
                                     {"browserUrl", url}}),
                    hold);
      });

  server_.route("POST", "/launcher/verification/poll", [state, held](const ServerRequest& request) {
    bool hold = false;
    if (auto refused = state->before(ProviderOperation::Poll, hold)) return *refused;
    auto body = Json::parse(request.body, nullptr, false);
    std::lock_guard lock(state->mutex);
    if (!body.is_object() || !body.contains("sessionId") ||
        !state->sessions.contains(body["sessionId"].get<std::string>()))
      return held(failure_answer(4), hold);
    if (!state->passed) return held(json_answer(Json{{"status", "pending"}}), hold);
    std::array<std::uint8_t, 32> nonce{};
    for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(0x90 + i);
    state->nonces[body["sessionId"].get<std::string>()] = nonce;
    std::string text = state->nonce_text.value_or(play::encode_base64_url(nonce));
    return held(json_answer(Json{{"status", "passed"}, {"nonce", text}}), hold);
  });

  server_.route(
      "POST", "/launcher/verification/claim", [state, held](const ServerRequest& request) {
        bool hold = false;
        if (auto refused = state->before(ProviderOperation::Claim, hold)) return *refused;
        auto body = Json::parse(request.body, nullptr, false);
        auto signature = decoded(body, "signature");
        std::optional<ProviderSessionSeen> session;
        std::optional<std::array<std::uint8_t, 32>> nonce;
        {
          std::lock_guard lock(state->mutex);
          std::string id = body.value("sessionId", "");
          if (state->sessions.contains(id)) session = state->sessions[id];
          if (state->nonces.contains(id)) nonce = state->nonces[id];
        }
        if (!session || !nonce || !signature) return held(failure_answer(4), hold);
        if (!signature_holds(session->ed25519_public,
                             std::string_view(reinterpret_cast<const char*>(nonce->data()), 32),
                             *signature))
          return held(failure_answer(6), hold);
        return held(state->lease_answer(*session, std::nullopt), hold);
      });

  server_.route(
      "POST", "/launcher/verification/refresh", [state, held](const ServerRequest& request) {
        bool hold = false;
        if (auto refused = state->before(ProviderOperation::Refresh, hold)) return *refused;
        auto body = Json::parse(request.body, nullptr, false);
        ProviderRefreshSeen refresh{body.value("leaseId", ""),
                                    body.value("generation", std::uint64_t{0}),
                                    body.value("refreshNonce", ""), body.value("reason", 0)};
        auto nonce = play::decode_base64_strict(refresh.refresh_nonce);
        auto signature = decoded(body, "signature");
        std::optional<ProviderSessionSeen> session;
        {
          std::lock_guard lock(state->mutex);
          state->refreshes.push_back(refresh);
          session = state->last;
        }
        if (!session || !nonce || !signature ||
            !signature_holds(session->ed25519_public, nonce->reveal(), *signature))
          return held(failure_answer(1), hold);
        return held(state->lease_answer(*session, refresh), hold);
      });

  server_.route("GET", "/launcher/verify/", [](const ServerRequest& request) {
    ServerResponse page = ServerResponse::text(
        200,
        "<!doctype html><html><head><title>Zarn browser check</title></head><body>"
        "<h1 id=\"check\">Browser check</h1><p id=\"session\">" +
            request.path.substr(std::string_view("/launcher/verify/").size()) +
            "</p></body></html>");
    page.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    return page;
  });
}

VerificationProviderStandIn::~VerificationProviderStandIn() { release(); }

void VerificationProviderStandIn::set_lease_maker(LeaseMaker maker) {
  std::lock_guard lock(state_->mutex);
  state_->lease_maker = std::move(maker);
}

void VerificationProviderStandIn::trust_installation(
    const std::array<std::uint8_t, 32>& public_key) {
  std::lock_guard lock(state_->mutex);
  state_->installation_key = public_key;
}

void VerificationProviderStandIn::on_start(
    std::function<void(const ProviderSessionSeen&)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->start_observer = std::move(observer);
}

void VerificationProviderStandIn::set_session_lifetime(std::int64_t seconds) {
  std::lock_guard lock(state_->mutex);
  state_->session_lifetime = seconds;
}

void VerificationProviderStandIn::set_browser_url(
    std::function<std::string(const std::string&)> url_of) {
  std::lock_guard lock(state_->mutex);
  state_->browser_url = std::move(url_of);
}

void VerificationProviderStandIn::pass_browser_check() {
  std::lock_guard lock(state_->mutex);
  state_->passed = true;
}

void VerificationProviderStandIn::set_nonce_text(std::string text) {
  std::lock_guard lock(state_->mutex);
  state_->nonce_text = std::move(text);
}

void VerificationProviderStandIn::fail(ProviderOperation operation, std::uint32_t code) {
  std::lock_guard lock(state_->mutex);
  state_->failures[operation] = code;
}

void VerificationProviderStandIn::fail_once(ProviderOperation operation, std::uint32_t code) {
  std::lock_guard lock(state_->mutex);
  state_->one_shot_failures.emplace(operation, code);
}

void VerificationProviderStandIn::clear_failure(ProviderOperation operation) {
  std::lock_guard lock(state_->mutex);
  state_->failures.erase(operation);
}

void VerificationProviderStandIn::hold(ProviderOperation operation) {
  std::lock_guard lock(state_->mutex);
  state_->held[operation] = true;
}

void VerificationProviderStandIn::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->held.clear();
  }
  server_.release_stalls();
}

std::size_t VerificationProviderStandIn::count(ProviderOperation operation) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->counts.find(operation);
  return it == state_->counts.end() ? 0 : it->second;
}

std::vector<ProviderRefreshSeen> VerificationProviderStandIn::refreshes() const {
  std::lock_guard lock(state_->mutex);
  return state_->refreshes;
}

std::optional<ProviderSessionSeen> VerificationProviderStandIn::last_session() const {
  std::lock_guard lock(state_->mutex);
  return state_->last;
}

std::string iso8601_of(std::int64_t unix_seconds) {
  std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace zarn::test
