#include "download_manager/download_state.hpp"

#include <limits>
#include <mutex>

#include "common/process_state.hpp"

namespace zarn::download_manager {
namespace {

using namespace std::chrono_literals;

constexpr auto SPEED_WINDOW = 3s;

}  // namespace

std::string_view download_status_name(std::uint8_t code) {
  if (code > static_cast<std::uint8_t>(DownloadStatus::Error)) return "idle";
  return json::enum_text(static_cast<DownloadStatus>(code));
}

std::uint64_t saturating_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

CancellationToken DownloadState::run_cancellation() const {
  std::lock_guard lock(cancellation_lock_);
  return cancellation_;
}

void DownloadState::cancel() { run_cancellation().cancel(); }

bool DownloadState::cancel_requested() const { return run_cancellation().cancelled(); }

void DownloadState::reset() {
  set_status(DownloadStatus::Idle);
  pause_requested.store(false);
  {
    std::lock_guard lock(cancellation_lock_);
    if (cancellation_.cancelled()) cancellation_ = CancellationToken();
  }
  bytes_done.store(0);
  {
    std::unique_lock lock(samples_lock_);
    samples_.clear();
  }
  speed_x100.store(0);
}

std::uint8_t DownloadState::read_status() const {
  std::shared_lock lock(status_lock_);
  return status_;
}

void DownloadState::set_status(DownloadStatus status) {
  std::unique_lock lock(status_lock_);
  status_ = static_cast<std::uint8_t>(status);
}

void DownloadState::record_downloaded_bytes(std::uint64_t n) {
  std::uint64_t total = bytes_done.fetch_add(n) + n;
  std::unique_lock lock(samples_lock_);
  auto now = clock().now();
  samples_.push_back({now, total});
  while (!samples_.empty() && samples_.front().at <= now - SPEED_WINDOW) samples_.pop_front();
  while (samples_.size() > MAX_SPEED_SAMPLES) samples_.pop_front();
  std::uint64_t stored = 0;
  if (samples_.size() >= 2) {
    const auto& oldest = samples_.front();
    const auto& newest = samples_.back();
    double span = std::chrono::duration<double>(newest.at - oldest.at).count();
    if (span > 0) {
      double bytes =
          newest.bytes > oldest.bytes ? static_cast<double>(newest.bytes - oldest.bytes) : 0.0;
      stored = saturating_u64(bytes / span * 100.0);
    }
  }
  speed_x100.store(stored);
}

DownloadState& download_state() {
  static DownloadState* state = [] {
    auto* created = new DownloadState();
    process_state::register_reset([created] { created->reset(); });
    return created;
  }();
  return *state;
}

void reset_download_state() { download_state().reset(); }
std::uint8_t read_download_status() { return download_state().read_status(); }
void record_downloaded_bytes(std::uint64_t n) { download_state().record_downloaded_bytes(n); }

Json to_json(const DownloadProgress& progress) { return json::write_record(progress); }

Status emit_download_progress(const events::Sink& sink, const DownloadProgress& progress) {
  if (sink) sink(DOWNLOAD_PROGRESS_EVENT, to_json(progress));
  return {};
}

void apply_measured_speed(DownloadProgress& p) {
  p.speed = static_cast<double>(download_state().speed_x100.load()) / 100.0;
  p.time_remaining = 0;
  if (p.speed > 0) {
    double left = p.bytes_downloaded < p.total_bytes
                      ? static_cast<double>(p.total_bytes - p.bytes_downloaded)
                      : 0.0;
    p.time_remaining = saturating_u64(left / p.speed);
  }
}

void report_download_progress(const events::Sink& sink, std::string file, float progress,
                              std::uint64_t total_files, std::uint64_t current_file,
                              std::uint64_t bytes_downloaded, std::uint64_t total_bytes) {
  DownloadProgress p;
  std::uint8_t status = download_state().read_status();
  p.state = status >= 2 && status <= 5 ? static_cast<DownloadStatus>(status)
                                       : DownloadStatus::Downloading;
  p.can_resume = true;
  p.file = std::move(file);
  p.progress = progress;
  p.total_files = total_files;
  p.current_file = current_file;
  p.bytes_downloaded = bytes_downloaded;
  p.total_bytes = total_bytes;
  apply_measured_speed(p);
  (void)emit_download_progress(sink, p);
}

}  // namespace zarn::download_manager
