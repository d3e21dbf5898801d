#include "download_manager/verification.hpp"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "common/output.hpp"
#include "download_manager/default_ini_files.hpp"
#include "download_manager/file_hash.hpp"
#include "download_manager/manifest_path.hpp"

namespace zarn::download_manager {
namespace {

namespace fs = std::filesystem;

bool valid_utf8(std::string_view s) {
  static constexpr std::uint32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < LEAST[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool is_obsolete_extension(std::string_view name) {
  auto dot = name.rfind('.');
  std::string key(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (auto& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace

Json to_json(const VerificationProgress& p) {
  Json j = Json::object();
  j["file"] = p.file;
  j["current_file"] = p.current_file;
  j["total_files"] = p.total_files;
  j["files_found"] = p.files_found;
  j["files_missing"] = p.files_missing;
  return j;
}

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
    if (!valid_utf8(name) || !is_obsolete_extension(name) || listed.contains(name)) continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) {
      out::line("Cleaned up obsolete file: " + name);
      deleted.push_back(name);
    } else {
      out::line(fmt::format("Warning: Failed to delete {}: {}", name, error_text(rm_ec)));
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
    if (!location) continue;

    out::line(fmt::format("Verifying file {}/{}: {}", i, total, entry.path));
    progress.file = entry.path;
    progress.current_file = i;
    if (sink) sink(VERIFICATION_PROGRESS_EVENT, to_json(progress));

    auto missing = [&] {
      to_download.push_back(entry);
      ++progress.files_missing;
    };
    std::error_code ec;
    auto status = fs::status(*location, ec);
    if (ec || !fs::exists(status)) {
      if (entry.optional && !entry.required) continue;
      out::line("File missing: " + entry.path);
      missing();
      continue;
    }
    if (entry.optional) {
      out::line("Skipping optional file: " + entry.path);
      continue;
    }
    // A folder or device where the file belongs cannot be the file: it is fetched again.
    if (!fs::is_regular_file(status)) {
      missing();
      continue;
    }
    auto length = fs::file_size(*location, ec);
    if (ec) return fail("Failed to read file metadata: " + error_text(ec));
    if (length != entry.size) {
      missing();
      continue;
    }
    if (is_size_only(entry)) {
      out::line(
          fmt::format("Size-only verification for: {} (size OK: {} bytes)", entry.path, length));
      ++progress.files_found;
      continue;
    }
    out::line(fmt::format("Verifying hash for: {} (size OK: {} bytes)", entry.path, length));
    auto digest = sha1_of_file(*location, VERIFY_BLOCK);
    if (!digest) {
      const char* prefix = digest.error().stage == HashFailure::Stage::Open
                               ? "Failed to open file: "
                               : "Failed to read file: ";
      return fail(prefix + digest.error().cause);
    }
    if (*digest == entry.sha1) {
      out::line("Hash OK for: " + entry.path);
      ++progress.files_found;
    } else {
      out::line(fmt::format("Hash mismatch for {}: expected {}, got {}", entry.path, entry.sha1,
                            *digest));
      missing();
    }
  }
  out::line(fmt::format("Verification complete. Files to download: {}", to_download.size()));
  return to_download;
}

}  // namespace zarn::download_manager
