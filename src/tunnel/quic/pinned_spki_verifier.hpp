#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::tunnel {

using SpkiPin = std::array<std::uint8_t, 32>;

// The TLS library's crypto of one tunnel start, as the verifier names it; the library checks
// the handshake signatures with it.
struct TlsProvider {
  std::string name;
  std::vector<std::string> signature_schemes;
};

inline constexpr std::string_view CERT_MALFORMED = "gateway certificate was malformed";
inline constexpr std::string_view TIME_INVALID = "system time was invalid";
inline constexpr std::string_view CERT_OUTSIDE_VALIDITY =
    "gateway certificate was outside its validity period";
inline constexpr std::string_view PIN_MISMATCH = "gateway SPKI pin mismatch";

// Trusts a gateway whose end-entity certificate is well formed, valid now and carries a public
// key whose SHA-256 is one of the lease's pins. No authorities, chains or host names: the
// lease names the keys, and the TLS 1.3 handshake proves the gateway holds one of them.
class PinnedSpkiVerifier {
 public:
  PinnedSpkiVerifier(std::vector<SpkiPin> pins, std::shared_ptr<const TlsProvider> provider)
      : pins_(std::move(pins)), provider_(std::move(provider)) {}

  // Only the end-entity certificate and the time (Unix seconds) count.
  [[nodiscard]] std::expected<void, std::string> verify_server_cert(
      std::span<const std::uint8_t> end_entity,
      std::span<const std::vector<std::uint8_t>> intermediates, std::string_view server_name,
      std::span<const std::uint8_t> ocsp_response, std::int64_t now) const;

  std::vector<std::string> supported_verify_schemes() const;

  const std::vector<SpkiPin>& pins() const { return pins_; }
  const std::shared_ptr<const TlsProvider>& provider() const { return provider_; }

 private:
  std::vector<SpkiPin> pins_;
  std::shared_ptr<const TlsProvider> provider_;
};

// PinnedSpkiVerifier { pins: [..], provider: .. }
std::string fmt_pinned_spki_verifier(const PinnedSpkiVerifier& verifier);

}  // namespace zarn::tunnel
