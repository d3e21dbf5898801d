#include "platform/crypto/digest_file.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "platform/crypto/digest.hpp"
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

// The writer gathers bytes into blocks before it hands one over. The first blocks of a body are
// small, so the hashing thread starts on a small file while the rest of it still arrives and
// little is left to hash at its end; later ones grow to the most, so a large file wakes the
// thread once per mebibyte, not once per network read.
constexpr std::size_t LEAST_HAND_OVER = 64 * 1024;
constexpr std::size_t MOST_HAND_OVER = 1 << 20;
// The most bytes handed over and not hashed yet; beyond it the writer helps with the hash.
constexpr std::size_t MOST_QUEUED = 4 << 20;
// How long a writer that wants the digest waits for the piece the thread is at before it
// sleeps: such a piece ends within tens of microseconds, sooner than a sleeping thread wakes.
// A steady bound of its own, not the injectable clock: a test clock that stands still must not
// keep the writer spinning.
constexpr auto SPIN_FOR_PIECE = std::chrono::microseconds(100);

std::size_t hand_over_size(std::uint64_t added) {
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(added / 4, LEAST_HAND_OVER, MOST_HAND_OVER));
}

// Blocks of digests that have ended, kept for the next ones: a block of fresh memory costs its
// page faults again each time it is filled, and a download hashes file after file.
struct SpareBlocks {
  SpareStrings blocks{MOST_HAND_OVER, 6};  // as many as one digest has in flight
};

std::string take_block() {
  std::string block = ProcessWide<SpareBlocks>::instance().lock()->blocks.take();
  if (block.capacity() < MOST_HAND_OVER) block.reserve(MOST_HAND_OVER);
  return block;
}

void keep_blocks(std::vector<std::string>& blocks) {
  auto spare = ProcessWide<SpareBlocks>::instance().lock();
  for (auto& block : blocks) spare->blocks.keep(std::move(block));
  blocks.clear();
}

}  // namespace

// The work is shared: the hashing thread hashes whatever waits, and the writer takes a piece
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
  std::atomic<bool> busy{false};
  bool posted = false;   // waiting for the hashing thread or being worked on by it
  bool closing = false;  // the writer wants the digest and hashes what is left itself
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

  // On the hashing thread: everything that waits, until the writer takes over. Once it wants
  // the digest it is handed the rest after the current piece, instead of being woken for
  // each piece the thread hashes.
  void work() {
    std::unique_lock lock(mutex);
    while (!abandoned && !closing && step(lock)) {
    }
    posted = false;
  }
};

namespace {

// One thread hashes for every digest, started with the first and kept: a run hashes file
// after file, and starting a thread for each would cost more than hashing a small file.
class HashingThread {
 public:
  static HashingThread& instance() {
    static auto* thread = new HashingThread();
    return *thread;
  }

  // Queues work on `state`; without a thread the writer does all of it.
  void post(std::shared_ptr<StreamedSha1::State> state) {
    {
      std::lock_guard lock(mutex_);
      if (!started_ && !start()) return;
      waiting_.push_back(std::move(state));
    }
    // A waiting thread sleeps on the counter itself: waking it is one system call, and none
    // when it is awake.
    posts_.fetch_add(1);
    posts_.notify_one();
  }

 private:
  // With the lock held.
  bool start() {
    if (failed_) return false;
    try {
      std::thread([this] { run(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
      failed_ = true;
    }
    return started_;
  }

  std::shared_ptr<StreamedSha1::State> next() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return nullptr;
    auto state = std::move(waiting_.front());
    waiting_.pop_front();
    return state;
  }

  [[noreturn]] void run() {
    for (;;) {
      std::uint32_t seen = posts_.load();
      while (auto state = next()) state->work();
      posts_.wait(seen);
    }
  }

  std::mutex mutex_;
  std::atomic<std::uint32_t> posts_{0};
  std::deque<std::shared_ptr<StreamedSha1::State>> waiting_;
  bool started_ = false;
  bool failed_ = false;
};

// With the state's lock held: true when the caller is to post it to the hashing thread.
bool needs_posting(StreamedSha1::State& s) {
  if (s.posted || !s.pending()) return false;
  s.posted = true;
  return true;
}

}  // namespace

StreamedSha1::StreamedSha1(std::shared_ptr<State> state)
    : state_(std::move(state)), filling_(take_block()) {}
StreamedSha1::StreamedSha1(StreamedSha1&&) noexcept = default;
StreamedSha1& StreamedSha1::operator=(StreamedSha1&&) noexcept = default;

StreamedSha1::~StreamedSha1() {
  if (!state_) return;
  // The hashing thread may still be at a piece; it keeps the state alive and stops after it.
  state_->abandoned = true;
}

StreamedSha1 StreamedSha1::start(std::filesystem::path file, std::uint64_t prefix) {
  auto state = std::make_shared<State>();
  state->file = std::move(file);
  state->prefix_left = prefix;
  StreamedSha1 digest(std::move(state));
  if (prefix != 0) digest.post();
  return digest;
}

void StreamedSha1::post() {
  bool due = false;
  {
    std::lock_guard lock(state_->mutex);
    due = needs_posting(*state_);
  }
  if (due) HashingThread::instance().post(state_);
}

void StreamedSha1::add(std::string_view bytes) {
  // Blocks never grow past the room they were given, so each is memory touched once.
  while (!bytes.empty()) {
    std::size_t size = std::min(hand_over_size(added_), filling_.capacity());
    std::string_view piece = bytes.substr(0, size - std::min(size, filling_.size()));
    filling_.append(piece);
    bytes.remove_prefix(piece.size());
    added_ += piece.size();
    if (filling_.size() >= size) hand_over();
  }
}

void StreamedSha1::hand_over() {
  State& s = *state_;
  std::string block;
  bool due = false;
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
    due = needs_posting(s);
  }
  if (due) HashingThread::instance().post(state_);
  // An empty string still has room for a few bytes: only a hashed block is kept.
  filling_ = block.capacity() >= MOST_HAND_OVER ? std::move(block) : take_block();
  filling_.clear();
}

std::optional<std::string> StreamedSha1::finish() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!filling_.empty()) {
    s.queued += filling_.size();
    s.queue.push_back(std::move(filling_));
    filling_.clear();
  }
  s.closing = true;
  auto spin_until = std::chrono::steady_clock::now() + SPIN_FOR_PIECE;
  while (s.busy || s.pending()) {
    if (s.step(lock)) continue;
    if (std::chrono::steady_clock::now() < spin_until) {
      lock.unlock();
      while (s.busy && std::chrono::steady_clock::now() < spin_until) {
      }
      lock.lock();
      continue;
    }
    s.changed.wait(lock);
  }
  keep_blocks(s.spare);
  if (!s.prefix_whole) return std::nullopt;
  return s.sha1.finish_hex();
}

}  // namespace zarn::digest
