#include "download_manager/verification.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "common/output.hpp"
#include "common/runtime.hpp"
#include "common/unicode_text.hpp"
#include "download_manager/default_ini_files.hpp"
#include "download_manager/manifest_path.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/crypto/digest_file.hpp"
#include "platform/files.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;

bool is_obsolete_extension(std::string_view name) {
  auto dot = name.rfind('.');
  std::string key = text::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  return key == "wz" || key == "dll" || key == "img";
}

// The names of deleted files as a list literal, quotes and backslashes escaped.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

enum class EntryState { Found, Missing, Skipped };

// Lines of the walk, formatted in one buffer that keeps its room: a check of many thousand
// files writes three lines for each.
class Lines {
 public:
  template <class... Args>
  void write(fmt::format_string<Args...> format, Args&&... args) {
    buffer_.clear();
    fmt::format_to(std::back_inserter(buffer_), format, std::forward<Args>(args)...);
    out::line(std::string_view(buffer_.data(), buffer_.size()));
  }

 private:
  fmt::memory_buffer buffer_;
};

// A block buffer, made when first needed and kept for the next files.
class BlockBuffer {
 public:
  explicit BlockBuffer(std::size_t size) : size_(size) {}
  std::span<char> get() {
    if (!block_) block_ = std::make_unique_for_overwrite<char[]>(size_);
    return {block_.get(), size_};
  }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> block_;
};

// What one thread reads and hashes files through, kept from file to file: setting up a digest
// costs more than hashing a small file.
struct Reading {
  explicit Reading(std::size_t block) : buffer(block) {}
  BlockBuffer buffer;
  digest::Hasher sha1{digest::Algorithm::Sha1};
};

// Read to its end, whatever length it has.
constexpr std::uint64_t TO_THE_END = static_cast<std::uint64_t>(-1);

// The digest of the first `length` bytes of a file, or of fewer when it ends sooner. A read
// given up once `stop` is set answers an error nobody looks at.
Result<digest::Sha1Bytes> sha1_of_open_file(platform::InputFile& in, std::uint64_t length,
                                            Reading& reading, const std::atomic<bool>& stop) {
  const std::span<char> buffer = reading.buffer.get();
  digest::Hasher& sha1 = reading.sha1;
  for (std::uint64_t left = length;;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (want == 0) return sha1.finish_sha1();
    if (stop.load(std::memory_order_relaxed)) {
      (void)sha1.finish_sha1();  // the next file starts afresh
      return fail(ErrorKind::Cancelled, "stopped");
    }
    auto n = in.read(buffer.first(want));
    if (!n) {
      (void)sha1.finish_sha1();
      return fail(ErrorKind::Io, "Failed to read file: " + n.error());
    }
    sha1.update(buffer.data(), *n);
    if (*n < want) return sha1.finish_sha1();  // the file ends sooner
    left -= *n;
  }
}

Result<digest::Sha1Bytes> sha1_of_entry_file(const std::string& location, Reading& reading,
                                             const std::atomic<bool>& stop) {
  auto in = platform::InputFile::open(fs::path(location));
  if (!in) return fail(ErrorKind::Io, "Failed to open file: " + in.error());
  // Opened after its facts were taken by path, so it may be another file by now: read whole.
  return sha1_of_open_file(*in, TO_THE_END, reading, stop);
}

// Entries the walk may hash; the others it never hashes whatever the folder holds.
bool may_hash(const GameFile& entry) { return !entry.optional && !is_size_only(entry); }

// What the folder holds at an entry's place: its facts and, when the walk is to hash the file
// (an entry it may hash, a regular file of the listed length), its digest.
struct Look {
  platform::PathFacts facts;
  std::optional<Result<digest::Sha1Bytes>> sha1;
};

// The digest of no bytes at all, worked out once.
const digest::Sha1Bytes& empty_sha1() {
  static const digest::Sha1Bytes digest = digest::Hasher(digest::Algorithm::Sha1).finish_sha1();
  return digest;
}

// Where the walk looks: the game folder, held open when it could be opened.
struct Where {
  const GameFolder& game_folder;
  std::optional<platform::Folder> folder;
};

// `location`: the entry's place in the folder, as the system's text.
Look look_by_path(const std::string& location, const GameFile& entry, Reading& reading,
                  const std::atomic<bool>& stop) {
  Look look{platform::native_path_facts(location), std::nullopt};
  if (may_hash(entry) && look.facts.kind == platform::PathFacts::Kind::RegularFile &&
      look.facts.size == entry.size)
    // A regular file of no bytes has nothing to read: opening it would only cost system calls.
    look.sha1 = entry.size == 0 ? Result<digest::Sha1Bytes>(empty_sha1())
                                : sha1_of_entry_file(location, reading, stop);
  return look;
}

// `inner`: the entry's place inside the folder. A file to hash is opened once, its facts taken
// from the open file: a look by path first and an open after would find it twice. It is read
// to the length it had when opened and no further: a read past it only to meet its end would
// cost a small file one system call in five, and bytes added after that look are as if added
// after the check.
Look look_at(const Where& where, const std::string& inner, const GameFile& entry, Reading& reading,
             const std::atomic<bool>& stop) {
  if (where.folder) {
    if (!may_hash(entry)) return Look{where.folder->facts_of(inner), std::nullopt};
    if (auto opened = where.folder->open_regular(inner)) {
      Look look{opened->facts, std::nullopt};
      if (opened->file && look.facts.size == entry.size)
        look.sha1 = sha1_of_open_file(*opened->file, look.facts.size, reading, stop);
      return look;
    }
  }
  return look_by_path(*game_file_native_path(where.game_folder, entry.path), entry, reading, stop);
}

// Looks at the places of the entries the walk comes to next on the blocking pool: a reader a core,
// each taking the next few consecutive entries within a window ahead of the walk, so that the
// walk mostly finds the facts and digest of its entry ready. It only looks: every message,
// event and decision stays with the walk, which takes the looks in manifest order and looks
// itself at any entry no reader has taken.
class LookAhead {
 public:
  LookAhead(const GameFolder& game_folder, const Manifest& manifest)
      : shared_(std::make_shared<Shared>(game_folder, manifest, reader_count(manifest))),
        own_reading_(shared_->block) {
    for (std::size_t i = 0; i < shared_->readers_wanted; ++i) {
      {
        std::lock_guard lock(shared_->mutex);
        ++shared_->readers;
      }
      try {
        runtime::spawn_blocking(reader(shared_));
      } catch (...) {
        std::lock_guard lock(shared_->mutex);
        --shared_->readers;  // fewer readers; the walk looks at what none takes
        break;
      }
    }
  }
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;
  // No file stays open once the walk has answered: readers stop at their next block.
  ~LookAhead() {
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->stopping = true;
    shared_->room.notify_all();
    shared_->changed.wait(lock, [&] { return shared_->readers == 0; });
    // The last reader lets go of what it shares only after it has ended, maybe after the answer.
    shared_->where.folder.reset();
  }

  // What the folder holds for the entry at `index` of the manifest, whose path the folder
  // takes.
  Look look(std::size_t index) {
    // Looks taken with an earlier one come first; those of entries the walk passed over are
    // dropped.
    while (!taken_.empty() && taken_.front().first < index) taken_.pop_front();
    if (!taken_.empty() && taken_.front().first == index) {
      std::optional<Look> found = std::move(taken_.front().second);
      taken_.pop_front();
      if (found) return std::move(*found);
      return look_itself(index);
    }
    taken_.clear();
    std::optional<Look> found;
    {
      Shared& s = *shared_;
      std::unique_lock lock(s.mutex);
      Place& place = s.place_of(index);
      if (place.index == index) {
        s.walk = index;
        s.walk_waiting = true;
        s.changed.wait(lock, [&] { return place.done; });
        s.walk_waiting = false;
        place.index = NONE;
        found = std::move(place.look);
        // The looks ready right after it are taken now too, which spares the lock for them.
        for (std::size_t next = index + 1; next < s.next && taken_.size() < HAND_OVER; ++next) {
          Place& after = s.place_of(next);
          if (after.index != next || !after.done) break;
          after.index = NONE;
          taken_.emplace_back(next, std::move(after.look));
        }
      } else {
        // The walk looks itself; no reader is to take this entry after it.
        s.next = std::max(s.next, index + 1);
      }
      s.walk = index + 1 + taken_.size();
      // One reader at a time: the room freed is mostly one read's, and the others, woken
      // together, would only queue for the lock to find it taken.
      if (s.readers_waiting > 0 && s.claimable()) s.room.notify_one();
    }
    if (found) return std::move(*found);
    return look_itself(index);
  }

 private:
  // A reader takes consecutive entries up to these bounds, so that many small files cost the
  // walk little hand-over.
  static constexpr std::size_t READ_FILES = 64;
  static constexpr std::uint64_t READ_BYTES = digest::LARGE_BLOCK;
  // How far ahead of the walk entries are looked at, for each reader.
  static constexpr std::size_t WINDOW_PER_READER = 2 * READ_FILES;
  // A reader hands its looks over in groups this large, or fewer at the end of what it took.
  static constexpr std::size_t HAND_OVER = 16;
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  static inline const std::atomic<bool> NEVER_STOP{false};
  // The readers' buffers together are one large block, as a single reader's: blocks smaller
  // than that cost the hashing no speed worth measuring, while a large one for each reader
  // would add to the peak memory with every core.
  static constexpr std::size_t MIN_BLOCK = 128 * 1024;

  struct Place {
    std::size_t index = NONE;  // the entry whose look goes here
    bool done = false;
    std::optional<Look> look;  // none: the reader could not look, the walk looks itself

    // A place holds only the look of its own entry: one the walk went past may have handed
    // the place on to a later entry by the time its reader gets to it.
    void fill(std::size_t of, std::optional<Look> taken) {
      if (index != of) return;
      look = std::move(taken);
      done = true;
    }
  };

  // Everything the readers share with the walk; the folder and manifest outlive every reader,
  // as the walk waits for the readers before it ends.
  struct Shared {
    Shared(const GameFolder& g, const Manifest& m, std::size_t readers_at_once)
        : where{g, platform::Folder::open(g.text())},
          manifest(m),
          readers_wanted(readers_at_once),
          block(std::max(MIN_BLOCK, digest::LARGE_BLOCK / readers_at_once)),
          window(WINDOW_PER_READER * readers_at_once),
          ring(window) {}

    Place& place_of(std::size_t entry) { return ring[entry % window]; }

    // With the lock held: whether a reader may take entries now. It waits until the walk has
    // freed a whole read's room, unless the manifest ends within the window: when the readers
    // run ahead of the walk, a read for each single entry freed would cost more in hand-over
    // than it saves.
    bool claimable() const {
      const std::size_t size = manifest.files.size();
      const std::size_t end = std::min(walk + window, size);
      if (next >= end) return false;
      return end == size || end - next >= READ_FILES;
    }
    // With the lock held: the next entries to look at together, in manifest order, each given
    // its place, into `taken`, which has room for READ_FILES.
    void claim(std::vector<std::size_t>& taken);

    Where where;  // its folder is closed once the readers have ended
    const Manifest& manifest;
    const std::size_t readers_wanted;
    const std::size_t block;   // the read buffer of each reader, and of the walk
    const std::size_t window;  // entries looked at ahead of the walk; their looks wait in `ring`
    std::mutex mutex;
    std::condition_variable changed;  // a look is ready, or a reader has ended
    std::condition_variable room;     // the walk has freed room, or the readers are to stop
    std::vector<Place> ring;
    std::size_t walk = 0;  // the first entry the walk has not taken
    std::size_t next = 0;  // the first entry no reader has taken
    std::size_t readers = 0;
    std::size_t readers_waiting = 0;
    bool walk_waiting = false;
    bool stop = false;
    std::atomic<bool> stopping{false};  // `stop`, for reads between blocks
  };

  static std::size_t reader_count(const Manifest& manifest);
  static runtime::Task reader(std::shared_ptr<Shared> shared);
  static void hand_over(Shared& shared, const std::vector<std::size_t>& taken, std::size_t first,
                        std::vector<std::optional<Look>>& looks);

  Look look_itself(std::size_t index) {
    const GameFile& entry = shared_->manifest.files[index];
    return look_at(shared_->where, *game_file_inner_path(entry.path), entry, own_reading_,
                   NEVER_STOP);
  }

  std::shared_ptr<Shared> shared_;
  // Looks of the entries after the last one the walk took, taken with it, by entry.
  std::deque<std::pair<std::size_t, std::optional<Look>>> taken_;
  Reading own_reading_;
};

// A reader a core, each in a pool thread of its own, as far as the manifest gives each one
// whole reads: hashing large files is bound by the cores, while a few readers already keep up
// with a walk over small ones, and more would only wake and wait in turn.
std::size_t LookAhead::reader_count(const Manifest& manifest) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::uint64_t bytes = 0;
  for (const auto& entry : manifest.files)
    if (may_hash(entry)) bytes += entry.size;
  const std::uint64_t reads =
      std::max<std::uint64_t>(bytes / READ_BYTES, manifest.files.size() / READ_FILES);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(reads, 1, std::min(cores, runtime::BLOCKING_THREADS)));
}

void LookAhead::Shared::claim(std::vector<std::size_t>& taken) {
  taken.clear();
  std::uint64_t bytes = 0;
  const std::size_t end = std::min(walk + window, manifest.files.size());
  for (; next < end && taken.size() < READ_FILES; ++next) {
    const GameFile& entry = manifest.files[next];
    if (is_launcher_entry(entry)) continue;
    std::uint64_t hashed = may_hash(entry) ? entry.size : 0;
    if (!taken.empty() && bytes + hashed > READ_BYTES) break;
    place_of(next) = Place{next, false, {}};
    taken.push_back(next);
    bytes += hashed;
  }
}

runtime::Task LookAhead::reader(std::shared_ptr<Shared> shared) {
  return [shared = std::move(shared)] {
    Shared& s = *shared;
    std::optional<Reading> reading;
    std::vector<std::size_t> taken;
    std::vector<std::optional<Look>> looks;
    // Room made first: a reader that has given an entry its place never fails to fill it.
    try {
      reading.emplace(s.block);
      taken.reserve(READ_FILES);
      looks.reserve(HAND_OVER);
    } catch (...) {
      std::lock_guard lock(s.mutex);
      --s.readers;
      s.changed.notify_all();
      return;
    }
    for (;;) {
      {
        std::unique_lock lock(s.mutex);
        ++s.readers_waiting;
        s.room.wait(lock,
                    [&] { return s.stop || s.next >= s.manifest.files.size() || s.claimable(); });
        --s.readers_waiting;
        if (s.stop || s.next >= s.manifest.files.size()) {
          --s.readers;
          s.changed.notify_all();
          return;
        }
        s.claim(taken);
        // Room left after this read goes to the next waiting reader.
        if (s.readers_waiting > 0 && s.claimable()) s.room.notify_one();
      }
      std::size_t first = 0;  // the place in `taken` of the first look in `looks`
      for (std::size_t i = 0; i < taken.size(); ++i) {
        const GameFile& entry = s.manifest.files[taken[i]];
        std::optional<Look> look;
        try {
          if (!s.stopping.load()) {
            // An entry refused a place in the folder is never asked for.
            if (auto inner = game_file_inner_path(entry.path))
              look = look_at(s.where, *inner, entry, *reading, s.stopping);
          }
        } catch (...) {
          look.reset();  // the walk meets the fault again when it looks itself
        }
        looks.push_back(std::move(look));
        if (looks.size() == HAND_OVER || i + 1 == taken.size()) {
          hand_over(s, taken, first, looks);
          first = i + 1;
        }
      }
    }
  };
}

// Gives the walk the looks of the entries `taken[first ...]`, in one go.
void LookAhead::hand_over(Shared& s, const std::vector<std::size_t>& taken, std::size_t first,
                          std::vector<std::optional<Look>>& looks) {
  bool wake = false;
  {
    std::lock_guard lock(s.mutex);
    for (std::size_t k = 0; k < looks.size(); ++k)
      s.place_of(taken[first + k]).fill(taken[first + k], std::move(looks[k]));
    wake = s.walk_waiting;
  }
  if (wake) s.changed.notify_all();
  looks.clear();
}

// What the folder holds for the entry at `index`, whose path the folder takes.
Result<EntryState> check_entry(const GameFile& entry, std::size_t index, LookAhead& places,
                               Lines& lines) {
  using Kind = platform::PathFacts::Kind;
  Look look = places.look(index);
  const auto& facts = look.facts;
  if (facts.kind == Kind::Absent) {
    if (entry.optional && !entry.required) return EntryState::Skipped;
    out::line("File missing: " + entry.path);
    return EntryState::Missing;
  }
  if (entry.optional) {
    out::line("Skipping optional file: " + entry.path);
    return EntryState::Skipped;
  }
  // A folder or device where the file belongs cannot be the file: it is fetched again.
  if (facts.kind != Kind::RegularFile) return EntryState::Missing;
  const std::uint64_t length = facts.size;
  if (length != entry.size) return EntryState::Missing;
  if (is_size_only(entry)) {
    out::line(
        fmt::format("Size-only verification for: {} (size OK: {} bytes)", entry.path, length));
    return EntryState::Found;
  }
  lines.write("Verifying hash for: {} (size OK: {} bytes)", entry.path, length);
  const auto digits = digest::hex_digits(ZARN_TRY(std::move(*look.sha1)));
  const std::string_view sha1(digits.data(), digits.size());
  if (sha1 == entry.sha1) {
    lines.write("Hash OK for: {}", entry.path);
    return EntryState::Found;
  }
  out::line(fmt::format("Hash mismatch for {}: expected {}, got {}", entry.path, entry.sha1, sha1));
  return EntryState::Missing;
}

}  // namespace

Json to_json(const VerificationProgress& progress) { return json::write_record(progress); }

void clean_up_obsolete_files(const GameFolder& game_folder, const Manifest& manifest) {
  // The names at the top as the downloads write them ("./Top.wz" writes Top.wz), letter case
  // as it stands: a top-level file of another spelling is not the listed one.
  std::set<std::string, std::less<>> listed;
  for (const auto& f : manifest.files)
    if (auto names = game_path_segments(f.path); names && names->size() == 1)
      listed.insert(std::move(names->front()));

  std::error_code ec;
  fs::directory_iterator it(game_folder.path(), ec);
  if (ec) return;
  std::vector<std::string> deleted;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // Links and junctions are judged by themselves, never by what they point at.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || !is_obsolete_extension(name) || listed.contains(name))
      continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) {
      out::line("Cleaned up obsolete file: " + name);
      deleted.push_back(name);
    } else {
      out::line(fmt::format("Warning: Failed to delete {}: {}", name, platform::error_text(rm_ec)));
    }
  }
  if (!deleted.empty())
    out::line(
        fmt::format("Cleaned up {} obsolete files: {}", deleted.size(), quoted_list(deleted)));
}

Result<std::vector<GameFile>> verify_game_folder(const events::Sink& sink,
                                                 const GameFolder& game_folder,
                                                 const Manifest& manifest) {
  // A manifest that says two things of one file is refused before the folder is touched.
  if (auto repeated = repeated_file(manifest.files)) return fail(*repeated);
  if (auto ini = ensure_default_ini_files_for_check(game_folder); !ini) return fail(ini.error());
  clean_up_obsolete_files(game_folder, manifest);

  const std::uint64_t total = manifest.files.size();
  out::line(fmt::format("Starting verification of {} files", total));
  std::vector<GameFile> to_download;
  VerificationProgress progress;
  progress.total_files = total;
  LookAhead places(game_folder, manifest);
  Lines lines;
  for (std::uint64_t i = 1; i <= total; ++i) {
    const GameFile& entry = manifest.files[i - 1];
    if (is_launcher_entry(entry)) continue;
    if (auto refusal = path_refusal(entry.path)) {
      out::line(refused_entry(entry.path, *refusal));
      continue;
    }

    lines.write("Verifying file {}/{}: {}", i, total, entry.path);
    progress.file = entry.path;
    progress.current_file = i;
    if (sink) sink(VERIFICATION_PROGRESS_EVENT, to_json(progress));

    switch (ZARN_TRY(check_entry(entry, i - 1, places, lines))) {
      case EntryState::Found:
        ++progress.files_found;
        break;
      case EntryState::Missing:
        to_download.push_back(entry);
        ++progress.files_missing;
        break;
      case EntryState::Skipped:
        break;
    }
  }
  out::line(fmt::format("Verification complete. Files to download: {}", to_download.size()));
  return to_download;
}

}  // namespace zarn::download_manager
