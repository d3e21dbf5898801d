#include "platform/digest_file.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "common/process_state.hpp"
#include "common/spare_strings.hpp"
#include "platform/digest.hpp"
#include "platform/files.hpp"

namespace zarn::digest {

Result<std::string> sha1_of_file(const std::filesystem::path& file, const FileHashing& how) {
  auto in = platform::InputFile::open(file);
  if (!in) return fail(ErrorKind::Io, std::string(how.open_failed) + in.error());
  auto buffer = std::make_unique_for_overwrite<char[]>(how.block);
  Hasher sha1(Algorithm::Sha1);
  for (;;) {
    auto n = in->read(std::span(buffer.get(), how.block));
    if (!n) return fail(ErrorKind::Io, std::string(how.read_failed) + n.error());
    if (*n == 0) break;
    sha1.update(buffer.get(), *n);
  }
  return sha1.finish_hex();
}

namespace {

// The writer gathers bytes into blocks of this size before it hands one over, so the hashing
// thread wakes once per block, not once per network read.
constexpr std::size_t HAND_OVER = 1 << 20;
// The most bytes handed over and not hashed yet; beyond it the writer helps with the hash.
constexpr std::size_t MOST_QUEUED = 4 << 20;

// Blocks of digests that have ended, kept for the next ones: a block of fresh memory costs its
// page faults again each time it is filled, and a download hashes file after file.
struct SpareBlocks {
  SpareStrings blocks{HAND_OVER, 6};  // as many as one digest has in flight
};

std::string take_block() {
  std::string block = ProcessWide<SpareBlocks>::instance().lock()->blocks.take();
  if (block.capacity() < HAND_OVER) block.reserve(HAND_OVER);
  return block;
}

void keep_blocks(std::vector<std::string>& blocks) {
  auto spare = ProcessWide<SpareBlocks>::instance().lock();
  for (auto& block : blocks) spare->blocks.keep(std::move(block));
  blocks.clear();
}

}  // namespace

// The work is shared: a thread of its own hashes whatever waits, and the writer takes a piece
// itself when it runs too far ahead or wants the digest, so nobody waits for a thread the
// system has not scheduled yet. Whoever sets `busy` owns the hasher until it clears it.
struct StreamedSha1::State {
  std::filesystem::path file;
  std::uint64_t prefix_left = 0;  // bytes of the file still to be read and hashed
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;   // blocks handed over, oldest first
  std::vector<std::string> spare;  // hashed blocks, kept to be filled again
  std::size_t queued = 0;          // bytes in `queue`
  bool busy = false;
  bool closed = false;  // no block follows
  std::atomic<bool> abandoned{false};
  bool prefix_whole = true;
  Hasher sha1{Algorithm::Sha1};

  bool pending() const { return prefix_left != 0 || !queue.empty(); }

  // Hashes the next piece when nobody else is at it: true when it did.
  bool step(std::unique_lock<std::mutex>& lock) {
    if (busy || !pending()) return false;
    busy = true;
    if (prefix_left != 0) {
      lock.unlock();
      bool whole = hash_prefix();
      lock.lock();
      prefix_left = 0;
      prefix_whole = prefix_whole && whole;
    } else {
      std::string block = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      if (prefix_whole) sha1.update(block);
      lock.lock();
      queued -= block.size();
      spare.push_back(std::move(block));
    }
    busy = false;
    changed.notify_all();
    return true;
  }

  // The file's first bytes, read in 1 MiB blocks: false when they cannot all be read.
  bool hash_prefix() {
    auto in = platform::InputFile::open(file);
    if (!in) return false;
    auto buffer = std::make_unique_for_overwrite<char[]>(LARGE_BLOCK);
    for (std::uint64_t left = prefix_left; left > 0;) {
      if (abandoned) return false;
      auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, LARGE_BLOCK));
      auto n = in->read(std::span(buffer.get(), want));
      if (!n || *n == 0) return false;
      sha1.update(buffer.get(), *n);
      left -= *n;
    }
    return true;
  }

  void background() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (abandoned) return;
      if (step(lock)) continue;
      if (closed) return;
      changed.wait(lock);
    }
  }
};

StreamedSha1::StreamedSha1(std::shared_ptr<State> state)
    : state_(std::move(state)), filling_(take_block()) {}
StreamedSha1::StreamedSha1(StreamedSha1&&) noexcept = default;
StreamedSha1& StreamedSha1::operator=(StreamedSha1&&) noexcept = default;

StreamedSha1::~StreamedSha1() {
  if (!state_) return;
  // The thread may still be at a piece; it keeps the state alive and stops after it.
  std::lock_guard lock(state_->mutex);
  state_->abandoned = true;
  state_->changed.notify_all();
}

StreamedSha1 StreamedSha1::start(std::filesystem::path file, std::uint64_t prefix) {
  auto state = std::make_shared<State>();
  state->file = std::move(file);
  state->prefix_left = prefix;
  StreamedSha1 digest(std::move(state));
  // A body shorter than one block is hashed by the writer at its end, without a thread.
  if (prefix != 0) digest.start_thread();
  return digest;
}

void StreamedSha1::start_thread() {
  if (thread_started_) return;
  thread_started_ = true;
  try {
    std::thread([state = state_] { state->background(); }).detach();
  } catch (const std::system_error&) {
    // Without a thread of its own the writer does all the work.
  }
}

void StreamedSha1::add(std::string_view bytes) {
  // Blocks are filled to their room and never grow, so each is memory touched once.
  while (!bytes.empty()) {
    std::size_t room = std::max(filling_.capacity(), HAND_OVER) - filling_.size();
    std::string_view piece = bytes.substr(0, room);
    filling_.append(piece);
    bytes.remove_prefix(piece.size());
    if (filling_.size() >= HAND_OVER) hand_over();
  }
}

void StreamedSha1::hand_over() {
  State& s = *state_;
  std::string block;
  {
    std::unique_lock lock(s.mutex);
    while (s.queued >= MOST_QUEUED)
      if (!s.step(lock)) s.changed.wait(lock);
    s.queued += filling_.size();
    s.queue.push_back(std::move(filling_));
    if (!s.spare.empty()) {
      block = std::move(s.spare.back());
      s.spare.pop_back();
    }
  }
  s.changed.notify_all();
  // An empty string still has room for a few bytes: only a hashed block is kept.
  filling_ = block.capacity() >= HAND_OVER ? std::move(block) : take_block();
  filling_.clear();
  start_thread();
}

std::optional<std::string> StreamedSha1::finish() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!filling_.empty()) {
    s.queued += filling_.size();
    s.queue.push_back(std::move(filling_));
    filling_.clear();
  }
  s.closed = true;
  s.changed.notify_all();
  while (s.busy || s.pending())
    if (!s.step(lock)) s.changed.wait(lock);
  keep_blocks(s.spare);
  if (!s.prefix_whole) return std::nullopt;
  return s.sha1.finish_hex();
}

}  // namespace zarn::digest
