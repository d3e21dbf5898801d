#include "download_manager/download_support.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "common/process_state.hpp"
#include "download_manager/download_state.hpp"

namespace zarn::download_manager {

using namespace std::chrono_literals;

bool cancel_requested() { return download_state().cancel_requested.load(); }
bool pause_requested() { return download_state().pause_requested.load(); }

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
  options.stall_timeout = 300s;
  options.interrupted = [] { return cancel_requested(); };
  auto made = http.create(std::move(options));
  if (made) {
    shared->client = *made;
    shared->trusted_ca_file = http.trusted_ca_file;
  }
  return made;
}

std::string errno_text() { return std::generic_category().message(errno); }
std::string error_text(const std::error_code& ec) { return ec.message(); }

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void remove_tree_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

Result<OutputFile> OutputFile::open(const std::filesystem::path& path, Mode mode) {
  OutputFile out;
  errno = 0;
  out.file_ = std::fopen(path.c_str(), mode == Mode::Append ? "ab" : "wb");
  if (out.file_ == nullptr) return fail(errno_text());
  return out;
}

Status OutputFile::write(std::string_view bytes) {
  if (bytes.empty()) return {};
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return fail(errno != 0 ? errno_text() : std::string("short write"));
  return {};
}

Status OutputFile::close() {
  if (file_ == nullptr) return {};
  errno = 0;
  int flushed = std::fflush(file_);
  std::string why = flushed != 0 ? errno_text() : std::string();
  int closed = std::fclose(file_);
  if (closed != 0 && why.empty()) why = errno_text();
  file_ = nullptr;
  if (flushed != 0 || closed != 0) return fail(why);
  return {};
}

float run_percent(std::uint64_t done, std::uint64_t total) {
  return static_cast<float>(done) / static_cast<float>(total) * 100.0f;
}

}  // namespace zarn::download_manager
