#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "platform/http/http.hpp"
#include "transfer/file_transfer.hpp"
#include "transfer/interruption.hpp"

namespace zarn::download_manager {

// How often a paused download looks whether it may go on.
inline constexpr std::chrono::milliseconds PAUSE_POLL{500};

inline constexpr std::string_view DOWNLOAD_CANCELLED = "Download cancelled";

// "Download cancelled", of kind Cancelled.
Error download_cancelled();

// The run's cancel, `cancel`, and the shared download state's pause, a pause looked at every
// `poll`.
transfer::Interruption download_interruption(const CancellationToken& cancel, Clock::Duration poll);

// The client of the game-file downloads: 10 s to connect, 30 s from the request to its reply
// head, then 300 s without a byte ends a request, however long a transfer that still
// progresses takes. Every download shares its open connections, so a run of many small files
// does not pay a new TLS handshake for each; each request carries the cancel of its own run
// (download_from_mirrors), since the runs are called off apart.
[[nodiscard]] Result<http::Client> create_download_client(const http::ClientFactory& http);

// A game file's body that brings less than 1 KiB a second over 300 s is stalled, although
// the client's time-out still sees bytes.
inline constexpr transfer::LeastRate LEAST_DOWNLOAD_RATE{1024, std::chrono::seconds(300)};

// Percent of the run's bytes, in 32-bit floating point; a run of 0 bytes gives NaN.
float run_percent(std::uint64_t done, std::uint64_t total);

}  // namespace zarn::download_manager
