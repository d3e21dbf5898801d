#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "common/cancellation.hpp"
#include "common/clock.hpp"
#include "common/events.hpp"
#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"

namespace zarn::download_manager {

enum class DownloadStatus : std::uint8_t {
  Idle = 0,
  Downloading = 1,
  Paused = 2,
  Cancelled = 3,
  Completed = 4,
  Error = 5,
};

// The name `get_download_state` replies for a status code.
std::string_view download_status_name(std::uint8_t code);

// The one process-wide record that a download run shares with the control commands. Any
// command may set any status at any time; the flags and counters are atomics and every
// other field has a lock of its own, never held across a wait, a file operation or an event.
class DownloadState {
 public:
  static constexpr std::size_t MAX_SPEED_SAMPLES = 10;

  std::atomic<bool> pause_requested{false};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::uint64_t> speed_x100{0};

  // `cancel_requested`: the cancel of the runs that start now, which each run takes at its
  // start and keeps. A reset withdraws a cancel only for the runs after it: a cancelled token
  // is put aside for a fresh one, so a run it called off stays called off whatever resets
  // follow, and never goes on to hold the target or the mirror that a new run needs. A reset
  // without a cancel keeps the token, so a later cancel still reaches every run under way.
  CancellationToken run_cancellation() const;
  void cancel();
  bool cancel_requested() const;

  void reset();
  std::uint8_t read_status() const;
  void set_status(DownloadStatus status);
  // Counts `n` received bytes and measures the speed over the last 3 s, 10 samples at most.
  void record_downloaded_bytes(std::uint64_t n);

 private:
  struct Sample {
    Clock::Instant at;
    std::uint64_t bytes;
  };
  mutable std::mutex cancellation_lock_;
  CancellationToken cancellation_;
  mutable std::shared_mutex status_lock_;
  std::uint8_t status_ = 0;
  std::shared_mutex samples_lock_;
  std::deque<Sample> samples_;
};

// DOWNLOAD_STATE: created on first use, kept for the life of the process.
DownloadState& download_state();

void reset_download_state();
std::uint8_t read_download_status();
void record_downloaded_bytes(std::uint64_t n);

struct DownloadProgress {
  std::string file;
  float progress = 0;
  std::uint64_t total_files = 0;
  std::uint64_t current_file = 0;
  std::uint64_t bytes_downloaded = 0;
  std::uint64_t total_bytes = 0;
  double speed = 0;
  std::uint64_t time_remaining = 0;
  DownloadStatus state = DownloadStatus::Idle;
  bool can_resume = false;

  static constexpr std::string_view RECORD = "DownloadProgress";
  static constexpr auto fields() {
    using R = DownloadProgress;
    return std::tuple{json::field("file", &R::file),
                      json::field("progress", &R::progress),
                      json::field("total_files", &R::total_files),
                      json::field("current_file", &R::current_file),
                      json::field("bytes_downloaded", &R::bytes_downloaded),
                      json::field("total_bytes", &R::total_bytes),
                      json::field("speed", &R::speed),
                      json::field("time_remaining", &R::time_remaining),
                      json::field("state", &R::state),
                      json::field("can_resume", &R::can_resume)};
  }
};

inline constexpr std::string_view DOWNLOAD_PROGRESS_EVENT = "download-progress";

// A `progress` or `speed` that is not a finite number is written as null.
Json to_json(const DownloadProgress& progress);
// Sends the event to `sink`; without one it is dropped.
[[nodiscard]] Status emit_download_progress(const events::Sink& sink,
                                            const DownloadProgress& progress);
// Sets the speed measured so far and the time left at that speed.
void apply_measured_speed(DownloadProgress& progress);
// Builds the event from the state's speed and status and sends it; a failure is dropped.
void report_download_progress(const events::Sink& sink, std::string file, float progress,
                              std::uint64_t total_files, std::uint64_t current_file,
                              std::uint64_t bytes_downloaded, std::uint64_t total_bytes);

// Converts to an unsigned 64-bit integer by truncation: negative or NaN gives 0, too large the
// largest.
std::uint64_t saturating_u64(double value);

}  // namespace zarn::download_manager

template <>
struct zarn::json::EnumText<zarn::download_manager::DownloadStatus> {
  using S = download_manager::DownloadStatus;
  static constexpr std::string_view NAME = "DownloadStateWord";
  static constexpr std::array<std::pair<S, std::string_view>, 6> TEXTS = {{
      {S::Idle, "idle"},
      {S::Downloading, "downloading"},
      {S::Paused, "paused"},
      {S::Cancelled, "cancelled"},
      {S::Completed, "completed"},
      {S::Error, "error"},
  }};
};
