#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command/services.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "download_manager/manifest.hpp"
#include "platform/http.hpp"

namespace zarn::download_manager {

inline constexpr std::string_view PRIMARY_IPV4_LABEL = "primary CDN over IPv4";
inline constexpr std::string_view FALLBACK_LABEL = "object-storage fallback";
inline constexpr std::string_view PRIMARY_SYSTEM_LABEL = "primary CDN through system networking";
inline constexpr std::string_view NO_MIRROR = "No Zarn download mirror is available";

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
// mirror's failure.
[[nodiscard]] Result<Manifest> fetch_manifest_over_mirrors(
    const std::vector<DownloadMirror>& mirrors, Clock::Duration pause);

// The one way to get the manifest: the three mirrors, fresh clients, nothing cached.
[[nodiscard]] Result<Manifest> fetch_game_manifest(const command::MirrorBases& bases,
                                                   const http::ClientFactory& http);

}  // namespace zarn::download_manager
