#include "download_manager/mirrors.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>

#include "common/output.hpp"
#include "download_manager/manifest_path.hpp"

namespace zarn::download_manager {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view USER_AGENT = "ZarnLauncher/0.1";
constexpr auto MANIFEST_PAUSE = 400ms;

// Whole nanoseconds since 1970 by the wall clock, 0 when the clock is earlier than that.
std::string publish_check() {
  auto since_epoch = clock().wall_now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return std::to_string(ns < 0 ? 0 : ns);
}

// The whole body, or the text recorded for the mirror: a failed read, or a body that is, or
// says it is, longer than `limit`.
Result<std::string> read_manifest_body(const DownloadMirror& mirror, http::Exchange& exchange,
                                       std::uint64_t limit) {
  const std::string invalid = fmt::format("{}: invalid manifest response: ", mirror.label);
  auto too_large = [&] {
    return fail(fmt::format("{}the manifest body is larger than {} bytes", invalid, limit));
  };
  auto announced = http::content_length(exchange.head());
  if (announced && *announced > limit) return too_large();
  std::string body;
  // A body grown chunk by chunk holds its old copy beside the new one each time it moves.
  if (announced) body.reserve(static_cast<std::size_t>(*announced));
  for (;;) {
    auto chunk = exchange.next_chunk();
    if (!chunk) return fail(chunk.error().with_context(invalid));
    if (!*chunk) return body;
    if ((*chunk)->size() > limit - body.size()) return too_large();
    body.append(**chunk);
  }
}

// One mirror's attempt: the manifest, or the text recorded for it.
Result<PackedManifest> try_mirror(const DownloadMirror& mirror, std::uint64_t body_limit) {
  auto request = http::Request::get(mirror.manifest_url).header("Cache-Control", "no-cache");
  auto exchange = mirror.client.start(request);
  if (!exchange) return fail(fmt::format("{}: {}", mirror.label, exchange.error().text));
  if (!http::is_success(exchange->status()))
    return fail(fmt::format("{}: HTTP {}", mirror.label, http::status_text(exchange->status())));
  auto body = read_manifest_body(mirror, *exchange, body_limit);
  if (!body) return fail(std::move(body).error());
  auto manifest = parse_packed_manifest_text(std::move(*body));
  if (!manifest)
    return fail(fmt::format("{}: invalid manifest response: error decoding response body: {}",
                            mirror.label, manifest.error()));
  if (auto repeated = repeated_packed_file(manifest->files))
    return fail(fmt::format("{}: invalid manifest response: {}", mirror.label, *repeated));
  manifest->files = without_packed_repeats(std::move(manifest->files));
  return manifest;
}

}  // namespace

Result<http::Client> create_cdn_client(const http::ClientFactory& http,
                                       http::AddressFamily family) {
  http::ClientOptions options;
  options.user_agent = std::string(USER_AGENT);
  options.connect_timeout = 5s;
  options.total_timeout = 8s;
  options.family = family;
  auto client = http.create(std::move(options));
  if (!client) return fail(client.error().with_context("Failed to create Cloudflare CDN client: "));
  return client;
}

std::string manifest_url(std::string_view base) { return std::string(base) + "/manifest.json"; }

Result<Manifest> fetch_manifest_over_mirrors(const std::vector<DownloadMirror>& mirrors,
                                             Clock::Duration pause, std::uint64_t body_limit) {
  auto manifest = fetch_packed_manifest_over_mirrors(mirrors, pause, body_limit);
  if (!manifest) return fail(std::move(manifest).error());
  return unpacked(std::move(*manifest));
}

Result<PackedManifest> fetch_packed_manifest_over_mirrors(
    const std::vector<DownloadMirror>& mirrors, Clock::Duration pause, std::uint64_t body_limit) {
  if (mirrors.empty()) return fail(std::string(NO_MIRROR));
  std::vector<std::string> errors;
  for (std::size_t i = 0; i < mirrors.size(); ++i) {
    auto manifest = try_mirror(mirrors[i], body_limit);
    if (manifest) {
      if (i > 0) out::line("Manifest download recovered through " + mirrors[i].label);
      return manifest;
    }
    errors.push_back(std::move(manifest).error());
    if (i + 1 < mirrors.size()) clock().sleep_for(pause);
  }
  return fail(
      fmt::format("Zarn download mirrors did not return the game manifest after {} attempts: {}",
                  mirrors.size(), fmt::join(errors, "; ")));
}

MirrorOrder RunMirrors::attempt_order(int attempt) const {
  return ordered(mirror_order(bases_, attempt).bases);
}

MirrorOrder RunMirrors::ordered(std::vector<std::string> bases) const {
  std::stable_partition(bases.begin(), bases.end(),
                        [this](const std::string& base) { return !unanswered(base); });
  return {std::move(bases), bases_.fallback};
}

void RunMirrors::request_failed(std::string_view base, const http::Error& why) {
  // The client's texts of every time-out, of the connection and of the wait for the head,
  // begin so; a refused connection or a broken handshake fails at once and costs nothing.
  bool timed_out = why.stage == http::FailureStage::Request && why.text.starts_with("timed out");
  if (timed_out && !unanswered(base)) unanswered_.emplace_back(base);
}

bool RunMirrors::unanswered(std::string_view base) const {
  return std::find(unanswered_.begin(), unanswered_.end(), base) != unanswered_.end();
}

Result<Manifest> fetch_game_manifest(const command::MirrorBases& bases,
                                     const http::ClientFactory& http) {
  auto manifest = fetch_packed_game_manifest(bases, http);
  if (!manifest) return fail(std::move(manifest).error());
  return unpacked(std::move(*manifest));
}

Result<PackedManifest> fetch_packed_game_manifest(const command::MirrorBases& bases,
                                                  const http::ClientFactory& http) {
  auto ipv4 = create_cdn_client(http, http::AddressFamily::Ipv4Only);
  if (!ipv4) return fail(ipv4.error());
  auto fallback = create_cdn_client(http, http::AddressFamily::System);
  if (!fallback) return fail(fallback.error());
  auto system = create_cdn_client(http, http::AddressFamily::System);
  if (!system) return fail(system.error());

  std::vector<DownloadMirror> mirrors;
  mirrors.push_back({manifest_url(bases.primary) + "?publish_check=" + publish_check(),
                     std::move(*ipv4), std::string(PRIMARY_IPV4_LABEL)});
  mirrors.push_back(
      {manifest_url(bases.fallback), std::move(*fallback), std::string(FALLBACK_LABEL)});
  mirrors.push_back(
      {manifest_url(bases.primary), std::move(*system), std::string(PRIMARY_SYSTEM_LABEL)});
  return fetch_packed_manifest_over_mirrors(mirrors, MANIFEST_PAUSE);
}

}  // namespace zarn::download_manager
