#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command/services.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "download_manager/manifest.hpp"
#include "download_manager/manifest_packed.hpp"
#include "download_manager/mirror_settings.hpp"
#include "platform/http/http.hpp"

namespace zarn::download_manager {

inline constexpr std::string_view PRIMARY_IPV4_LABEL = "primary CDN over IPv4";
inline constexpr std::string_view FALLBACK_LABEL = "object-storage fallback";
inline constexpr std::string_view PRIMARY_SYSTEM_LABEL = "primary CDN through system networking";
inline constexpr std::string_view NO_MIRROR = "No Zarn download mirror is available";

// The longest manifest body read. An entry written in full takes about 200 bytes besides its
// path: the eight keys with their quotes and separators, a 20-digit size and build, the
// 40-digit SHA-1, "size_only"; a path as long as Windows allows (260 characters) and an
// indented layout fit in 512. The largest real manifest lists far fewer files than a million;
// a million such entries is the bound, so a mirror that streams without end costs this much
// memory at most, and an answer, instead of all the memory there is.
inline constexpr std::uint64_t MANIFEST_ENTRY_BYTES = 512;
inline constexpr std::uint64_t MANIFEST_ENTRIES = 1'000'000;
inline constexpr std::uint64_t MANIFEST_BODY_LIMIT = MANIFEST_ENTRY_BYTES * MANIFEST_ENTRIES;

// One manifest mirror: the full address of its manifest, its own client, its name in messages.
struct DownloadMirror {
  std::string manifest_url;
  http::Client client;
  std::string label;
};

// The manifest client: its user agent, 5 s to connect, 8 s for the whole request.
[[nodiscard]] Result<http::Client> create_cdn_client(const http::ClientFactory& http,
                                                     http::AddressFamily family);

std::string manifest_url(std::string_view base);

// Tries each mirror once, in order, with `pause` between failures; the error names every
// mirror's failure. A body longer than `body_limit` bytes, announced or sent, is that mirror's
// failure "<label>: invalid manifest response: the manifest body is larger than <limit> bytes",
// and no more of it is read.
[[nodiscard]] Result<Manifest> fetch_manifest_over_mirrors(
    const std::vector<DownloadMirror>& mirrors, Clock::Duration pause,
    std::uint64_t body_limit = MANIFEST_BODY_LIMIT);
// The same with the entries left packed, for a caller that never needs all their records.
[[nodiscard]] Result<PackedManifest> fetch_packed_manifest_over_mirrors(
    const std::vector<DownloadMirror>& mirrors, Clock::Duration pause,
    std::uint64_t body_limit = MANIFEST_BODY_LIMIT);

// The mirror order of one download run. A mirror that let a request time out before any
// answer came is asked last for the rest of the run, so a host that accepts connections and
// never answers costs its time-out once, not once per file. Used by the run's own thread.
class RunMirrors {
 public:
  explicit RunMirrors(command::MirrorBases bases) : bases_(std::move(bases)) {}

  const command::MirrorBases& bases() const { return bases_; }
  // The order of attempt `attempt` (primary first in attempt 1, the fallback first later).
  MirrorOrder attempt_order(int attempt) const;
  // `bases` as given, but for those that went unanswered, which follow in their given order.
  MirrorOrder ordered(std::vector<std::string> bases) const;

  // Notes how a request to `base` failed before its answer; a time-out sends `base` last.
  void request_failed(std::string_view base, const http::Error& why);
  bool unanswered(std::string_view base) const;

 private:
  command::MirrorBases bases_;
  std::vector<std::string> unanswered_;
};

// The one way to get the manifest: the three mirrors, fresh clients, nothing cached.
[[nodiscard]] Result<Manifest> fetch_game_manifest(const command::MirrorBases& bases,
                                                   const http::ClientFactory& http);
[[nodiscard]] Result<PackedManifest> fetch_packed_game_manifest(const command::MirrorBases& bases,
                                                                const http::ClientFactory& http);

}  // namespace zarn::download_manager
