#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/cancellation.hpp"
#include "common/result.hpp"
#include "platform/http/http.hpp"

namespace zarn::play {

// What the session sends to start: its two public keys, the further value of its secrets and
// the text it holds, each as unpadded URL-safe Base64 but the text, and the installation proof.
struct ProviderStartRequest {
  std::string x25519_public_key;
  std::string ed25519_public_key;
  std::string further_value;
  std::string session_value;
  std::string installation_proof;
};

struct ProviderSession {
  std::string session_id;
  std::string expires_at;  // ISO-8601
  std::string browser_url;
};

// Still pending (no nonce) or the challenge nonce once the browser check was passed.
struct ProviderPoll {
  std::optional<std::string> nonce;
};

// An encrypted gateway lease with the expiry the provider reports for it.
struct ProviderLease {
  std::string encrypted_lease;
  std::string expires_at;  // ISO-8601
};

enum class RefreshReason : std::uint8_t { SshFallback = 1, QuicRetry = 2 };

struct LeaseRefreshRequest {
  std::string lease_id;
  std::uint64_t generation = 0;
  std::string refresh_nonce;  // unpadded URL-safe Base64
  std::string signature;      // of the decoded nonce, unpadded URL-safe Base64
  RefreshReason reason = RefreshReason::QuicRetry;
};

// Every operation answers its value or the provider's failure code.
template <class T>
using ProviderAnswer = std::expected<T, std::uint32_t>;

// The provider's codes for a request that never got an answer and for an answer that could
// not be read; both count as the service being unavailable.
inline constexpr std::uint32_t PROVIDER_UNREACHABLE = 0;
inline constexpr std::uint32_t PROVIDER_UNREADABLE = 2;

// The outside verification service. Each call waits for its answer; `cancel` calls it off.
class VerificationProvider {
 public:
  virtual ~VerificationProvider() = default;
  virtual ProviderAnswer<ProviderSession> start(const ProviderStartRequest& request,
                                                const CancellationToken& cancel) = 0;
  virtual ProviderAnswer<ProviderPoll> poll(std::string_view session_id,
                                            const CancellationToken& cancel) = 0;
  virtual ProviderAnswer<ProviderLease> claim(std::string_view session_id,
                                              std::string_view signature,
                                              const CancellationToken& cancel) = 0;
  virtual ProviderAnswer<ProviderLease> refresh(const LeaseRefreshRequest& request,
                                                const CancellationToken& cancel) = 0;
};

// The request paths under the provider's origin.
inline constexpr std::string_view PROVIDER_START_PATH = "/launcher/verification/start";
inline constexpr std::string_view PROVIDER_POLL_PATH = "/launcher/verification/poll";
inline constexpr std::string_view PROVIDER_CLAIM_PATH = "/launcher/verification/claim";
inline constexpr std::string_view PROVIDER_REFRESH_PATH = "/launcher/verification/refresh";

// The provider over its authenticated https channel: each operation POSTs one JSON object and
// reads one back; an answer {"failure": code} carries a failure code.
[[nodiscard]] Result<std::shared_ptr<VerificationProvider>> open_https_provider(
    std::string_view origin, const http::ClientFactory& factory);

}  // namespace zarn::play
