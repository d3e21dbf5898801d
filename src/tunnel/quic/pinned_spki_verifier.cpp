#include "tunnel/quic/pinned_spki_verifier.hpp"

#include "platform/crypto/digest.hpp"
#include "platform/crypto/tunnel_crypto.hpp"

namespace zarn::tunnel {
namespace {

// The latest time a certificate can name: 9999-12-31T23:59:59Z.
constexpr std::int64_t LATEST_CERTIFICATE_TIME = 253402300799;

// Looks at all 32 bytes whatever they hold, so the time taken tells nothing of the digest.
bool same_pin(const SpkiPin& pin, const std::vector<std::uint8_t>& digest) {
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < pin.size(); ++i)
    difference |= static_cast<std::uint8_t>(pin[i] ^ digest[i]);
  return difference == 0;
}

std::unexpected<std::string> refuse(std::string_view text) {
  return std::unexpected(std::string(text));
}

}  // namespace

std::expected<void, std::string> PinnedSpkiVerifier::verify_server_cert(
    std::span<const std::uint8_t> end_entity, std::span<const std::vector<std::uint8_t>>,
    std::string_view, std::span<const std::uint8_t>, std::int64_t now) const {
  auto facts = platform::read_certificate(end_entity);
  if (!facts) return refuse(CERT_MALFORMED);
  if (now < 0 || now > LATEST_CERTIFICATE_TIME) return refuse(TIME_INVALID);
  if (now < facts->not_before || now > facts->not_after) return refuse(CERT_OUTSIDE_VALIDITY);
  digest::Hasher hasher(digest::Algorithm::Sha256);
  hasher.update(facts->spki_der.data(), facts->spki_der.size());
  const std::vector<std::uint8_t> key_digest = hasher.finish();
  for (const SpkiPin& pin : pins_) {
    if (same_pin(pin, key_digest)) return {};
  }
  return refuse(PIN_MISMATCH);
}

std::vector<std::string> PinnedSpkiVerifier::supported_verify_schemes() const {
  return provider_ ? provider_->signature_schemes : std::vector<std::string>{};
}

std::string fmt_pinned_spki_verifier(const PinnedSpkiVerifier& verifier) {
  std::string text = "PinnedSpkiVerifier { pins: [";
  for (std::size_t i = 0; i < verifier.pins().size(); ++i) {
    if (i > 0) text += ", ";
    text += digest::to_hex({verifier.pins()[i].begin(), verifier.pins()[i].end()});
  }
  text += "], provider: ";
  text += verifier.provider() ? "TlsProvider { name: \"" + verifier.provider()->name + "\" }"
                              : std::string("None");
  text += " }";
  return text;
}

}  // namespace zarn::tunnel
