#include "download_manager/download_support.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

#include "common/process_state.hpp"
#include "download_manager/download_state.hpp"

namespace zarn::download_manager {

using namespace std::chrono_literals;

Error download_cancelled() { return Error(std::string(DOWNLOAD_CANCELLED), ErrorKind::Cancelled); }

transfer::Interruption download_interruption(const CancellationToken& cancel,
                                             Clock::Duration poll) {
  auto& state = download_state();
  return {cancel, [&state] { return state.pause_requested.load(); }, poll};
}

namespace {

struct SharedDownloadClient {
  std::optional<http::Client> client;
  std::optional<std::filesystem::path> trusted_ca_file;  // of the factory that made it
};

}  // namespace

Result<http::Client> create_download_client(const http::ClientFactory& http) {
  auto shared = ProcessWide<SharedDownloadClient>::instance().lock();
  // A program has one factory; only a test hands in others, and each gets its own client.
  if (shared->client && shared->trusted_ca_file == http.trusted_ca_file) return *shared->client;
  http::ClientOptions options;
  options.connect_timeout = 10s;
  options.head_timeout = 30s;
  options.stall_timeout = 300s;
  auto made = http.create(std::move(options));
  if (made) {
    shared->client = *made;
    shared->trusted_ca_file = http.trusted_ca_file;
  }
  return made;
}

float run_percent(std::uint64_t done, std::uint64_t total) {
  return static_cast<float>(done) / static_cast<float>(total) * 100.0f;
}

}  // namespace zarn::download_manager
