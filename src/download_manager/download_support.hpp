#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "platform/http.hpp"

namespace zarn::download_manager {

inline constexpr std::string_view DOWNLOAD_CANCELLED = "Download cancelled";

bool cancel_requested();
bool pause_requested();

// The client of the game-file downloads: 10 s to connect, then 300 s without a byte ends a
// request, however long a transfer that still progresses takes. A pending cancel calls off
// a request that waits for its head or for data. Every download shares its open
// connections, so a run of many small files does not pay a new TLS handshake for each.
[[nodiscard]] Result<http::Client> create_download_client(const http::ClientFactory& http);

// The system's text for the last C library error.
std::string errno_text();
std::string error_text(const std::error_code& ec);

// Deletes a file or a folder with its content; failures are ignored.
void remove_quietly(const std::filesystem::path& path);
void remove_tree_quietly(const std::filesystem::path& path);

// A file written chunk by chunk; closed when dropped.
class OutputFile {
 public:
  enum class Mode { Truncate, Append };
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile() { (void)close(); }

  // The error is the system's text alone, for the caller's prefix.
  [[nodiscard]] static Result<OutputFile> open(const std::filesystem::path& path, Mode mode);
  [[nodiscard]] Status write(std::string_view bytes);
  // Flushes and closes; a failure to flush is reported as a failed write.
  [[nodiscard]] Status close();

 private:
  std::FILE* file_ = nullptr;
};

// Lets one progress event through per interval of the injectable clock.
class ProgressThrottle {
 public:
  static constexpr auto INTERVAL = std::chrono::milliseconds(100);
  ProgressThrottle() : last_(clock().now()) {}
  bool due() {
    auto now = clock().now();
    if (now - last_ < INTERVAL) return false;
    last_ = now;
    return true;
  }

 private:
  Clock::Instant last_;
};

// Percent of the run's bytes, in 32-bit floating point; a run of 0 bytes gives NaN.
float run_percent(std::uint64_t done, std::uint64_t total);

}  // namespace zarn::download_manager
