// Feeds arbitrary bytes to the gateway certificate's reader and the pinned verifier, as the
// end-entity certificate of a tunnel handshake. A certificate it reads is trusted exactly within
// its validity and by the pin of its public key.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/tunnel_crypto.hpp"
#include "tunnel/quic/pinned_spki_verifier.hpp"

namespace {

using namespace zarn;
using namespace zarn::tunnel;

constexpr std::int64_t LATEST_CERTIFICATE_TIME = 253402300799;

void require(bool condition) {
  if (!condition) std::abort();
}

SpkiPin pin_of(const std::vector<std::uint8_t>& spki) {
  digest::Hasher hasher(digest::Algorithm::Sha256);
  hasher.update(spki.data(), spki.size());
  auto digest = hasher.finish();
  SpkiPin pin{};
  std::copy_n(digest.begin(), pin.size(), pin.begin());
  return pin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> der(data, size);
  auto provider = std::make_shared<const TlsProvider>(TlsProvider{"fuzz", {}});
  auto facts = platform::read_certificate(der);
  if (!facts) {
    PinnedSpkiVerifier verifier({SpkiPin{}}, provider);
    require(verifier.verify_server_cert(der, {}, "", {}, 0).error() == CERT_MALFORMED);
    return 0;
  }
  require(!facts->spki_der.empty());
  SpkiPin pin = pin_of(facts->spki_der);
  SpkiPin other = pin;
  other[0] ^= 1;
  PinnedSpkiVerifier pinned({other, pin}, provider);
  PinnedSpkiVerifier stranger({other}, provider);
  std::int64_t now = facts->not_before;
  if (now < 0 || now > LATEST_CERTIFICATE_TIME || facts->not_after < now) {
    (void)pinned.verify_server_cert(der, {}, "", {}, 0);
    return 0;
  }
  require(pinned.verify_server_cert(der, {}, "", {}, now).has_value());
  require(stranger.verify_server_cert(der, {}, "", {}, now).error() == PIN_MISMATCH);
  if (now > 0)
    require(pinned.verify_server_cert(der, {}, "", {}, now - 1).error() == CERT_OUTSIDE_VALIDITY);
  return 0;
}
