#include "play_verification/verification_provider.hpp"

#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "verification/provider_channel.hpp"

namespace zarn::play {
namespace {

constexpr json::Rules REPLY_RULES{.order = json::ErrorOrder::Fields,
                                  .arrays = json::Arrays::Refused,
                                  .unknown = json::UnknownKeys::Refused};
constexpr auto CONNECT_LIMIT = std::chrono::seconds(10);
constexpr auto REQUEST_LIMIT = std::chrono::seconds(30);

struct FailureReply {
  std::uint32_t failure = 0;
  static constexpr std::string_view RECORD = "FailureReply";
  static constexpr json::Rules RULES = REPLY_RULES;
  static constexpr auto fields() {
    return std::tuple{json::field("failure", &FailureReply::failure)};
  }
};

struct SessionReply {
  std::string session_id;
  std::string expires_at;
  std::string browser_url;
  static constexpr std::string_view RECORD = "SessionReply";
  static constexpr json::Rules RULES = REPLY_RULES;
  static constexpr auto fields() {
    using R = SessionReply;
    return std::tuple{json::field("sessionId", &R::session_id),
                      json::field("expiresAt", &R::expires_at),
                      json::field("browserUrl", &R::browser_url)};
  }
};

// "pending", or "passed" with the nonce.
struct PollReply {
  std::string status;
  std::optional<std::string> nonce;
  static constexpr std::string_view RECORD = "PollReply";
  static constexpr json::Rules RULES = REPLY_RULES;
  static constexpr auto fields() {
    return std::tuple{json::field("status", &PollReply::status),
                      json::field("nonce", &PollReply::nonce)};
  }
};

struct LeaseReply {
  std::string encrypted_lease;
  std::string expires_at;
  static constexpr std::string_view RECORD = "LeaseReply";
  static constexpr json::Rules RULES = REPLY_RULES;
  static constexpr auto fields() {
    return std::tuple{json::field("encryptedLease", &LeaseReply::encrypted_lease),
                      json::field("expiresAt", &LeaseReply::expires_at)};
  }
};

template <class T>
using Answer = ProviderAnswer<T>;

class HttpsProvider : public VerificationProvider {
 public:
  HttpsProvider(std::string origin, http::ClientFactory factory)
      : origin_(std::move(origin)), factory_(std::move(factory)) {}

  Answer<ProviderSession> start(const ProviderStartRequest& request,
                                const CancellationToken& cancel) override {
    Json body{{"x25519PublicKey", request.x25519_public_key},
              {"ed25519PublicKey", request.ed25519_public_key},
              {"furtherValue", request.further_value},
              {"sessionValue", request.session_value},
              {"installationProof", request.installation_proof}};
    auto reply = ZARN_TRY(exchange<SessionReply>(PROVIDER_START_PATH, body, cancel));
    return ProviderSession{std::move(reply.session_id), std::move(reply.expires_at),
                           std::move(reply.browser_url)};
  }

  Answer<ProviderPoll> poll(std::string_view session_id, const CancellationToken& cancel) override {
    Json body{{"sessionId", session_id}};
    auto reply = ZARN_TRY(exchange<PollReply>(PROVIDER_POLL_PATH, body, cancel));
    if (reply.status == "pending" && !reply.nonce) return ProviderPoll{};
    if (reply.status == "passed" && reply.nonce) return ProviderPoll{std::move(reply.nonce)};
    return std::unexpected(PROVIDER_UNREADABLE);
  }

  Answer<ProviderLease> claim(std::string_view session_id, std::string_view signature,
                              const CancellationToken& cancel) override {
    Json body{{"sessionId", session_id}, {"signature", signature}};
    return lease_of(exchange<LeaseReply>(PROVIDER_CLAIM_PATH, body, cancel));
  }

  Answer<ProviderLease> refresh(const LeaseRefreshRequest& request,
                                const CancellationToken& cancel) override {
    Json body{{"leaseId", request.lease_id},
              {"generation", request.generation},
              {"refreshNonce", request.refresh_nonce},
              {"signature", request.signature},
              {"reason", static_cast<std::uint8_t>(request.reason)}};
    return lease_of(exchange<LeaseReply>(PROVIDER_REFRESH_PATH, body, cancel));
  }

 private:
  static Answer<ProviderLease> lease_of(Answer<LeaseReply> reply) {
    if (!reply) return std::unexpected(reply.error());
    return ProviderLease{std::move(reply->encrypted_lease), std::move(reply->expires_at)};
  }

  // One POST; the request is abandoned within a tenth of a second of a cancellation.
  template <class Reply>
  Answer<Reply> exchange(std::string_view path, const Json& body,
                         const CancellationToken& cancel) const {
    http::ClientOptions options;
    options.connect_timeout = CONNECT_LIMIT;
    options.total_timeout = REQUEST_LIMIT;
    options.interrupted = [cancel] { return cancel.cancelled(); };
    auto channel = ProviderChannel::open(origin_, factory_, std::move(options));
    if (!channel) return std::unexpected(PROVIDER_UNREACHABLE);
    auto response = channel->post_json(path, body.dump());
    if (!response) return std::unexpected(PROVIDER_UNREACHABLE);
    auto document = json::parse_strict(response->body);
    if (!document || !document->is_object()) return std::unexpected(PROVIDER_UNREADABLE);
    if (document->contains("failure")) {
      auto failure = json::read_record<FailureReply>(*document);
      if (!failure) return std::unexpected(PROVIDER_UNREADABLE);
      return std::unexpected(failure->failure);
    }
    if (response->head.status != 200) return std::unexpected(PROVIDER_UNREADABLE);
    auto reply = json::read_record<Reply>(*document);
    if (!reply) return std::unexpected(PROVIDER_UNREADABLE);
    return std::move(*reply);
  }

  std::string origin_;
  http::ClientFactory factory_;
};

}  // namespace

Result<std::shared_ptr<VerificationProvider>> open_https_provider(
    std::string_view origin, const http::ClientFactory& factory) {
  // Checked once here, so a bad setting fails the session before its first request.
  ZARN_TRY(ProviderChannel::open(origin, factory));
  std::string_view bare = origin.ends_with('/') ? origin.substr(0, origin.size() - 1) : origin;
  return std::shared_ptr<VerificationProvider>(
      std::make_shared<HttpsProvider>(std::string(bare), factory));
}

}  // namespace zarn::play
