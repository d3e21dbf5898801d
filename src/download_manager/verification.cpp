#include "download_manager/verification.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include "common/output.hpp"
#include "common/runtime.hpp"
#include "common/unicode_text.hpp"
#include "download_manager/default_ini_files.hpp"
#include "download_manager/manifest_path.hpp"
#include "platform/digest.hpp"
#include "platform/digest_file.hpp"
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

// The digest of an entry's file, read through `buffer`. A read given up once `stop` is set
// answers an error nobody looks at.
Result<std::string> sha1_of_entry_file(const fs::path& location, std::span<char> buffer,
                                       const std::atomic<bool>& stop) {
  auto in = platform::InputFile::open(location);
  if (!in) return fail(ErrorKind::Io, "Failed to open file: " + in.error());
  digest::Hasher sha1(digest::Algorithm::Sha1);
  while (!stop.load(std::memory_order_relaxed)) {
    auto n = in->read(buffer);
    if (!n) return fail(ErrorKind::Io, "Failed to read file: " + n.error());
    if (*n == 0) return sha1.finish_hex();
    sha1.update(buffer.data(), *n);
  }
  return fail(ErrorKind::Cancelled, "stopped");
}

// A 1 MiB block buffer, made when first needed and kept for the next files.
class BlockBuffer {
 public:
  std::span<char> get() {
    if (!block_) block_ = std::make_unique_for_overwrite<char[]>(digest::LARGE_BLOCK);
    return {block_.get(), digest::LARGE_BLOCK};
  }

 private:
  std::unique_ptr<char[]> block_;
};

// Entries the walk may hash; the others it never hashes whatever the folder holds.
bool may_hash(const GameFile& entry) { return !entry.optional && !is_size_only(entry); }

// What the folder holds at an entry's place: its facts and, when the walk is to hash the file
// (an entry it may hash, a regular file of the listed length), its digest.
struct Look {
  platform::PathFacts facts;
  std::optional<Result<std::string>> sha1;
};

Look look_at(const fs::path& location, const GameFile& entry, BlockBuffer& buffer,
             const std::atomic<bool>& stop) {
  Look look{platform::path_facts(location), std::nullopt};
  if (may_hash(entry) && look.facts.kind == platform::PathFacts::Kind::RegularFile &&
      look.facts.size == entry.size)
    look.sha1 = sha1_of_entry_file(location, buffer.get(), stop);
  return look;
}

// Looks at the places of the entries the walk comes to next on the blocking pool, a few reads
// at a time within a window of entries ahead of the walk, so that the walk mostly finds the
// facts and digest of its entry ready. A read that ends starts the next one, so the reads go on
// while the walk waits for an entry that takes long. It only looks: every message, event and
// decision stays with the walk, which takes the looks in manifest order and looks itself at
// any entry not looked at ahead.
class LookAhead {
 public:
  LookAhead(const GameFolder& game_folder, const Manifest& manifest)
      : shared_(std::make_shared<Shared>(game_folder, manifest)) {}
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;
  // No file stays open once the walk has answered: reads in progress stop at their next block.
  ~LookAhead() {
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->changed.wait(lock, [&] { return shared_->reads_running == 0; });
  }

  // What the folder holds for the entry at `index` of the manifest, whose file is at
  // `location`.
  Look look(std::size_t index, const fs::path& location) {
    std::optional<Look> found;
    start(shared_->walk_to(index));
    {
      std::unique_lock lock(shared_->mutex);
      Place& place = shared_->ring[index % WINDOW];
      if (place.index == index) {
        shared_->changed.wait(lock, [&] { return place.done; });
        place.index = NONE;
        found = std::move(place.look);
      } else {
        // The walk looks itself; no read is to take this entry after it.
        shared_->next = std::max(shared_->next, index + 1);
      }
    }
    start(shared_->walk_to(index + 1));
    if (found) return std::move(*found);
    return look_at(location, shared_->manifest.files[index], own_buffer_, NEVER_STOP);
  }

 private:
  // Reads running at once, each through its own buffer; a read takes consecutive entries up to
  // these bounds, so that many small files cost the walk little hand-over.
  static constexpr std::size_t IN_FLIGHT = 4;
  static constexpr std::size_t READ_FILES = 64;
  static constexpr std::uint64_t READ_BYTES = digest::LARGE_BLOCK;
  // How far ahead of the walk entries are looked at, and where their looks wait.
  static constexpr std::size_t WINDOW = 2 * IN_FLIGHT * READ_FILES;
  // A read hands its looks over in groups this large, or fewer at its end.
  static constexpr std::size_t HAND_OVER = 16;
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  static inline const std::atomic<bool> NEVER_STOP{false};

  struct Place {
    std::size_t index = NONE;  // the entry whose look goes here
    bool done = false;
    std::optional<Look> look;  // none: the read could not look, the walk looks itself

    // A place holds only the look of its own entry: one the walk went past may have handed
    // the place on to a later entry by the time its read ends.
    void fill(std::size_t of, std::optional<Look> taken) {
      if (index != of) return;
      look = std::move(taken);
      done = true;
    }
  };
  struct File {
    std::size_t index;
    fs::path location;
  };
  using Read = std::vector<File>;

  // Everything the reads share with the walk; the folder and manifest outlive every read, as
  // the walk waits for the reads before it ends.
  struct Shared {
    Shared(const GameFolder& g, const Manifest& m) : game_folder(g), manifest(m) {}

    // The walk has come to `index`: the reads to start now.
    std::vector<Read> walk_to(std::size_t index) {
      std::lock_guard lock(mutex);
      walk = index;
      return plan();
    }
    // With the lock held: reads of the entries after the last one taken, within the window,
    // while fewer than IN_FLIGHT run. A place takes a new entry only once the walk has gone
    // past the one before it.
    std::vector<Read> plan() {
      std::vector<Read> reads;
      if (stop) return reads;
      next = std::max(next, walk);
      while (reads_running + reads.size() < IN_FLIGHT) {
        Read read = next_read();
        if (read.empty()) break;
        for (const File& f : read) ring[f.index % WINDOW] = Place{f.index, false, {}};
        reads.push_back(std::move(read));
      }
      reads_running += reads.size();
      return reads;
    }
    Read next_read();

    const GameFolder& game_folder;
    const Manifest& manifest;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Place> ring = std::vector<Place>(WINDOW);
    std::size_t walk = 0;  // the entry the walk is at
    std::size_t next = 0;  // the first entry no read has taken
    std::size_t reads_running = 0;
    std::atomic<bool> stop{false};
  };

  static void start(std::shared_ptr<Shared> shared, std::vector<Read> reads);
  void start(std::vector<Read> reads) { start(shared_, std::move(reads)); }
  static runtime::Task read_task(std::shared_ptr<Shared> shared, Read read);
  static void give_up(Shared& shared, const Read& read);

  std::shared_ptr<Shared> shared_;
  BlockBuffer own_buffer_;
};

// The next entries to look at together, in manifest order.
LookAhead::Read LookAhead::Shared::next_read() {
  Read read;
  std::uint64_t bytes = 0;
  const std::size_t end = std::min(walk + WINDOW, manifest.files.size());
  for (; next < end && read.size() < READ_FILES; ++next) {
    const GameFile& entry = manifest.files[next];
    if (is_launcher_entry(entry)) continue;
    std::uint64_t hashed = may_hash(entry) ? entry.size : 0;
    if (!read.empty() && bytes + hashed > READ_BYTES) break;
    auto location = game_file_location(game_folder, entry.path);
    if (!location) continue;
    read.push_back({next, std::move(*location)});
    bytes += hashed;
  }
  return read;
}

void LookAhead::start(std::shared_ptr<Shared> shared, std::vector<Read> reads) {
  for (auto& read : reads) {
    try {
      runtime::spawn_blocking(read_task(shared, read));
    } catch (...) {
      give_up(*shared, read);
    }
  }
}

runtime::Task LookAhead::read_task(std::shared_ptr<Shared> shared, Read read) {
  return [shared = std::move(shared), read = std::move(read)] {
    BlockBuffer buffer;
    std::size_t handed = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
      const File& file = read[i];
      std::optional<Look> look;
      try {
        if (!shared->stop.load())
          look = look_at(file.location, shared->manifest.files[file.index], buffer, shared->stop);
      } catch (...) {
        look.reset();  // the walk meets the fault again when it looks itself
      }
      std::lock_guard lock(shared->mutex);
      Place& place = shared->ring[file.index % WINDOW];
      place.fill(file.index, std::move(look));
      if (++handed == HAND_OVER || i + 1 == read.size()) {
        handed = 0;
        shared->changed.notify_all();
      }
    }
    std::vector<Read> next;
    {
      std::lock_guard lock(shared->mutex);
      --shared->reads_running;
      next = shared->plan();
    }
    shared->changed.notify_all();
    start(shared, std::move(next));
  };
}

// A read that could not be started leaves its entries to the walk.
void LookAhead::give_up(Shared& shared, const Read& read) {
  {
    std::lock_guard lock(shared.mutex);
    for (const File& file : read) shared.ring[file.index % WINDOW].fill(file.index, std::nullopt);
    --shared.reads_running;
  }
  shared.changed.notify_all();
}

// What the folder holds for the entry at `index`, whose file is at `location`.
Result<EntryState> check_entry(const GameFile& entry, std::size_t index, const fs::path& location,
                               LookAhead& places) {
  using Kind = platform::PathFacts::Kind;
  Look look = places.look(index, location);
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
  out::line(fmt::format("Verifying hash for: {} (size OK: {} bytes)", entry.path, length));
  auto sha1 = ZARN_TRY(std::move(*look.sha1));
  if (sha1 == entry.sha1) {
    out::line("Hash OK for: " + entry.path);
    return EntryState::Found;
  }
  out::line(fmt::format("Hash mismatch for {}: expected {}, got {}", entry.path, entry.sha1, sha1));
  return EntryState::Missing;
}

}  // namespace

Json to_json(const VerificationProgress& progress) { return json::write_record(progress); }

void clean_up_obsolete_files(const GameFolder& game_folder, const Manifest& manifest) {
  // Only an entry without a folder can name a file at the top.
  std::set<std::string, std::less<>> listed;
  for (const auto& f : manifest.files)
    if (f.path.find('/') == std::string::npos) listed.insert(f.path);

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
  if (auto ini = ensure_default_ini_files_for_check(game_folder); !ini) return fail(ini.error());
  clean_up_obsolete_files(game_folder, manifest);

  const std::uint64_t total = manifest.files.size();
  out::line(fmt::format("Starting verification of {} files", total));
  std::vector<GameFile> to_download;
  VerificationProgress progress;
  progress.total_files = total;
  LookAhead places(game_folder, manifest);
  for (std::uint64_t i = 1; i <= total; ++i) {
    const GameFile& entry = manifest.files[i - 1];
    if (is_launcher_entry(entry)) continue;
    auto location = game_file_location(game_folder, entry.path);
    if (!location) {
      out::line(refused_entry(entry.path, *path_refusal(entry.path)));
      continue;
    }

    out::line(fmt::format("Verifying file {}/{}: {}", i, total, entry.path));
    progress.file = entry.path;
    progress.current_file = i;
    if (sink) sink(VERIFICATION_PROGRESS_EVENT, to_json(progress));

    switch (ZARN_TRY(check_entry(entry, i - 1, *location, places))) {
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
