#include "download_manager/verification.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <system_error>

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

// Reads the files the walk will hash next on the blocking pool, a few reads at a time, so that
// the walk mostly finds its digest ready. It only reads: every message, event and decision
// stays with the walk, which takes the digests in manifest order and hashes a file itself when
// none was read ahead, or when the file was not as listed at the time.
class HashAhead {
 public:
  HashAhead(const GameFolder& game_folder, const Manifest& manifest)
      : game_folder_(game_folder), manifest_(manifest) {}
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;
  // No file stays open once the walk has answered: reads in progress stop at their next block.
  ~HashAhead() {
    shared_->stop.store(true);
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->reads_running == 0; });
  }

  // The digest of the entry at `index` of the manifest, whose file is at `location`.
  Result<std::string> sha1(std::size_t index, const fs::path& location) {
    top_up(index);
    std::unique_lock lock(shared_->mutex);
    if (auto it = shared_->started.find(index); it != shared_->started.end()) {
      shared_->changed.wait(lock, [&] { return it->second.done; });
      Digest digest = std::move(it->second);
      shared_->started.erase(it);
      lock.unlock();
      top_up(index + 1);
      if (digest.as_listed) return std::move(digest.sha1);
    } else {
      lock.unlock();
    }
    return sha1_of_entry_file(location, own_buffer_.get(), NEVER_STOP);
  }

 private:
  // Reads running at once, each through its own buffer; a read takes consecutive files up to
  // these bounds, so that many small files cost the walk little hand-over.
  static constexpr std::size_t IN_FLIGHT = 4;
  static constexpr std::size_t READ_FILES = 64;
  static constexpr std::uint64_t READ_BYTES = digest::LARGE_BLOCK;
  static inline const std::atomic<bool> NEVER_STOP{false};

  struct Digest {
    bool done = false;
    bool as_listed = false;  // the file had the listed length when it was read
    Result<std::string> sha1 = std::string();
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Digest> started;
    std::size_t reads_running = 0;
    std::atomic<bool> stop{false};
  };
  struct File {
    std::size_t index;
    fs::path location;
    std::uint64_t size;
  };
  using Read = std::vector<File>;

  // Entries the walk may hash; the others it never hashes whatever the folder holds.
  static bool read_ahead(const GameFile& entry) {
    return !entry.optional && !is_size_only(entry) && !is_launcher_entry(entry);
  }

  static Digest read_if_as_listed(const File& file, BlockBuffer& buffer,
                                  const std::atomic<bool>& stop) {
    if (stop.load()) return {};
    auto facts = platform::path_facts(file.location);
    if (facts.kind != platform::PathFacts::Kind::RegularFile || facts.size != file.size) return {};
    return {false, true, sha1_of_entry_file(file.location, buffer.get(), stop)};
  }

  void top_up(std::size_t from);
  Read next_read();
  runtime::Task read_task(Read read) const;
  void give_up(const Read& read);

  const GameFolder& game_folder_;
  const Manifest& manifest_;
  std::size_t next_ = 0;
  BlockBuffer own_buffer_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Forgets digests the walk went past without asking, then starts reads from `from` on while
// fewer than IN_FLIGHT run and the walk has not too many digests ahead of it. Only the walk
// starts reads, so what it counts can only shrink while the reads are made up unlocked.
void HashAhead::top_up(std::size_t from) {
  std::size_t free_reads = 0;
  {
    std::lock_guard lock(shared_->mutex);
    auto& started = shared_->started;
    for (auto it = started.begin(); it != started.end() && it->first < from;)
      it = it->second.done ? started.erase(it) : std::next(it);
    if (started.size() < IN_FLIGHT * READ_FILES) free_reads = IN_FLIGHT - shared_->reads_running;
  }
  next_ = std::max(next_, from);
  std::vector<Read> reads;
  while (reads.size() < free_reads) {
    Read read = next_read();
    if (read.empty()) break;
    reads.push_back(std::move(read));
  }
  if (reads.empty()) return;
  {
    std::lock_guard lock(shared_->mutex);
    for (const Read& read : reads)
      for (const File& f : read) shared_->started.emplace(f.index, Digest{});
    shared_->reads_running += reads.size();
  }
  for (auto& read : reads) {
    try {
      runtime::spawn_blocking(read_task(read));
    } catch (...) {
      give_up(read);
    }
  }
}

// The next files to read together, in manifest order.
HashAhead::Read HashAhead::next_read() {
  Read read;
  std::uint64_t bytes = 0;
  for (; next_ < manifest_.files.size() && read.size() < READ_FILES; ++next_) {
    const GameFile& entry = manifest_.files[next_];
    if (!read_ahead(entry)) continue;
    if (!read.empty() && bytes + entry.size > READ_BYTES) break;
    auto location = game_file_location(game_folder_, entry.path);
    if (!location) continue;
    read.push_back({next_, std::move(*location), entry.size});
    bytes += entry.size;
  }
  return read;
}

runtime::Task HashAhead::read_task(Read read) const {
  return [shared = shared_, read = std::move(read)] {
    BlockBuffer buffer;
    for (const File& file : read) {
      Digest digest;
      try {
        digest = read_if_as_listed(file, buffer, shared->stop);
      } catch (...) {
        digest = {};  // the walk reads the file itself and meets the fault there
      }
      digest.done = true;
      std::lock_guard lock(shared->mutex);
      shared->started[file.index] = std::move(digest);
      shared->changed.notify_all();
    }
    std::lock_guard lock(shared->mutex);
    --shared->reads_running;
    shared->changed.notify_all();
  };
}

// A read that could not be started leaves its files to the walk.
void HashAhead::give_up(const Read& read) {
  std::lock_guard lock(shared_->mutex);
  for (const File& file : read) shared_->started[file.index].done = true;
  --shared_->reads_running;
  shared_->changed.notify_all();
}

// What the folder holds for the entry at `index`, whose file is at `location`.
Result<EntryState> check_entry(const GameFile& entry, std::size_t index, const fs::path& location,
                               HashAhead& hashes) {
  using Kind = platform::PathFacts::Kind;
  const auto facts = platform::path_facts(location);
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
  auto sha1 = ZARN_TRY(hashes.sha1(index, location));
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
    if (!text::is_valid_utf8(name) || !is_obsolete_extension(name) || listed.contains(name)) continue;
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
  HashAhead hashes(game_folder, manifest);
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

    switch (ZARN_TRY(check_entry(entry, i - 1, *location, hashes))) {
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
