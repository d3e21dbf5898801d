#include "download_manager/verification.hpp"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "common/unicode_text.hpp"
#include "common/output.hpp"
#include "download_manager/default_ini_files.hpp"
#include "download_manager/manifest_path.hpp"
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

// What the folder holds for one entry at `location`.
Result<EntryState> check_entry(const GameFile& entry, const fs::path& location) {
  std::error_code ec;
  auto status = fs::status(location, ec);
  if (ec || !fs::exists(status)) {
    if (entry.optional && !entry.required) return EntryState::Skipped;
    out::line("File missing: " + entry.path);
    return EntryState::Missing;
  }
  if (entry.optional) {
    out::line("Skipping optional file: " + entry.path);
    return EntryState::Skipped;
  }
  // A folder or device where the file belongs cannot be the file: it is fetched again.
  if (!fs::is_regular_file(status)) return EntryState::Missing;
  auto length = fs::file_size(location, ec);
  if (ec) return fail("Failed to read file metadata: " + platform::error_text(ec));
  if (length != entry.size) return EntryState::Missing;
  if (is_size_only(entry)) {
    out::line(
        fmt::format("Size-only verification for: {} (size OK: {} bytes)", entry.path, length));
    return EntryState::Found;
  }
  out::line(fmt::format("Verifying hash for: {} (size OK: {} bytes)", entry.path, length));
  auto sha1 = ZARN_TRY(digest::sha1_of_file(
      location, {digest::LARGE_BLOCK, "Failed to open file: ", "Failed to read file: "}));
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
  std::set<std::string, std::less<>> listed;
  for (const auto& f : manifest.files) listed.insert(f.path);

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

    switch (ZARN_TRY(check_entry(entry, *location))) {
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
