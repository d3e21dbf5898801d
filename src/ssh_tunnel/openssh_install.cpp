#include "ssh_tunnel/openssh_install.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <mutex>
#include <system_error>

#include "access_grants/ssh_field_checks.hpp"
#include "common/clock.hpp"
#include "platform/archive/zip_archive.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/openssh_release.hpp"
#include "platform/owner_only_file.hpp"
#include "ssh_tunnel/ssh_build_settings.hpp"

namespace zarn::ssh_tunnel {
namespace {

constexpr auto SIZE_LIMIT = "OpenSSH download exceeded the size limit";

struct InstalledPaths {
  std::filesystem::path dir;
  std::filesystem::path program;
  std::filesystem::path library;
};

bool installed_copy_matches(const InstalledPaths& paths, const OpensshDigests& digests) {
  return file_matches_sha256(paths.program, digests.program) &&
         file_matches_sha256(paths.library, digests.library);
}

Result<std::string> download_archive(const OpensshSource& source) {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.total_timeout = std::chrono::seconds(60);
  auto client = source.http.create(options);
  if (!client)
    return fail(client.error().with_context("Failed to create OpenSSH download client: "));
  auto url = source.mirror + std::string(platform::openssh_release().archive_path);
  auto exchange = client->start(http::Request::get(url));
  if (!exchange) return fail("Failed to download OpenSSH: " + exchange.error().text);
  if (!http::is_success(exchange->status()))
    return fail(fmt::format("OpenSSH download returned HTTP {}", exchange->status()));
  auto length = http::content_length(exchange->head());
  if (length && *length > MAX_OPENSSH_ARCHIVE_BYTES) return fail(SIZE_LIMIT);
  std::string body;
  for (;;) {
    auto chunk = exchange->next_chunk();
    if (!chunk) return fail(chunk.error().with_context("Failed to read OpenSSH download: "));
    if (!*chunk) break;
    if (body.size() + (*chunk)->size() > MAX_OPENSSH_ARCHIVE_BYTES) return fail(SIZE_LIMIT);
    body.append(**chunk);
  }
  if (digest::sha256_hex(body) != source.digests.archive)
    return fail("OpenSSH archive hash verification failed");
  return body;
}

Status extract_entry(const platform::ZipArchive& archive, std::string_view name,
                     const std::filesystem::path& staging) {
  const auto& release = platform::openssh_release();
  auto full_name = fmt::format("{}/{}", release.archive_folder, name);
  auto entry = archive.find(full_name);
  if (!entry) return fail(fmt::format("OpenSSH archive omitted {}", name));
  if (entry->stored_name.ends_with('/') || entry->stored_name.ends_with('\\') ||
      entry->size > MAX_OPENSSH_ARCHIVE_BYTES)
    return fail(fmt::format("OpenSSH archive entry {} was invalid", name));
  auto target = staging / name;
  auto file = platform::OwnerOnlyFile::create(target);
  if (!file) return fail(file.error().with_context(fmt::format("Failed to create {}: ", name)));
  std::uint64_t copied_bytes = 0;
  auto copied = archive.extract(full_name, [&](std::string_view chunk) -> Status {
    copied_bytes += chunk.size();
    if (copied_bytes > entry->size) return fail("the entry is longer than its header says");
    return file->write_all(chunk);
  });
  if (!copied)
    return fail(copied.error().with_context(fmt::format("Failed to extract {}: ", name)));
  auto flushed = file->sync();
  if (!flushed)
    return fail(flushed.error().with_context(fmt::format("Failed to flush {}: ", name)));
  // The client itself must be runnable by its owner; the files stay closed to everyone else.
  if (name == release.program) {
    std::error_code ec;
    std::filesystem::permissions(target, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, ec);
    if (ec) return fail(fmt::format("Failed to flush {}: {}", name, platform::error_text(ec)));
  }
  return {};
}

Status unpack_into(std::string_view body, const std::filesystem::path& staging,
                   const std::filesystem::path& install_dir) {
  auto archive = platform::ZipArchive::open(body);
  if (!archive) return fail(archive.error().with_context("OpenSSH archive was invalid: "));
  for (auto name : platform::openssh_release().entries)
    ZARN_TRY_VOID(extract_entry(*archive, name, staging));
  std::error_code ec;
  std::filesystem::rename(staging, install_dir, ec);
  if (ec) return fail("Failed to install OpenSSH atomically: " + platform::error_text(ec));
  return {};
}

Status install_archive(std::string_view body, const InstalledPaths& paths) {
  std::error_code ec;
  if (std::filesystem::exists(paths.dir, ec)) remove_dir_with_retry(paths.dir);
  auto version_dir = paths.dir.parent_path();
  if (version_dir.empty() || version_dir == paths.dir)
    return fail("OpenSSH install path had no parent");
  std::filesystem::create_directories(version_dir, ec);
  if (ec) return fail("Failed to create OpenSSH tool directory: " + platform::error_text(ec));
  auto now = ZARN_TRY(ssh_unix_now());
  auto staging =
      version_dir / fmt::format(".{}-{}-{}", platform::openssh_release().tag, ::getpid(), now);
  if (std::filesystem::exists(staging, ec)) remove_dir_with_retry(staging);
  if (!std::filesystem::create_directory(staging, ec) || ec)
    return fail("Failed to create OpenSSH staging directory: " +
                (ec ? platform::error_text(ec) : std::string("the folder exists")));
  auto unpacked = unpack_into(body, staging, paths.dir);
  if (!unpacked) remove_dir_with_retry(staging);
  return unpacked;
}

std::mutex& openssh_install_lock() {
  static auto* lock = new std::mutex();
  return *lock;
}

}  // namespace

OpensshSource built_in_openssh_source(http::ClientFactory http) {
  return {std::move(http),
          std::string(build::OPENSSH_MIRROR),
          {std::string(build::OPENSSH_ARCHIVE_SHA256), std::string(build::OPENSSH_PROGRAM_SHA256),
           std::string(build::OPENSSH_LIBRARY_SHA256)}};
}

std::optional<std::filesystem::path> openssh_install_dir() {
  auto local = platform::launcher_data_folder(platform::KnownFolder::LocalAppData);
  if (!local) return std::nullopt;
  const auto& release = platform::openssh_release();
  return *local / "tools" / "openssh" / release.tag / release.architecture_folder;
}

Result<std::filesystem::path> ensure_openssh(const OpensshSource& source) {
  auto dir = openssh_install_dir();
  if (!dir) return fail("Could not locate LocalAppData for OpenSSH");
  const auto& release = platform::openssh_release();
  InstalledPaths paths{*dir, *dir / release.program, *dir / release.library};
  if (installed_copy_matches(paths, source.digests)) return paths.program;

  auto body = ZARN_TRY(download_archive(source));
  std::lock_guard lock(openssh_install_lock());
  if (installed_copy_matches(paths, source.digests)) return paths.program;
  ZARN_TRY_VOID(install_archive(body, paths));
  if (!installed_copy_matches(paths, source.digests)) {
    remove_dir_with_retry(paths.dir);
    return fail("Downloaded OpenSSH files failed verification");
  }
  return paths.program;
}

bool file_matches_sha256(const std::filesystem::path& path, std::string_view expected) {
  auto file = platform::InputFile::open(path);
  if (!file) return false;
  digest::Hasher hasher(digest::Algorithm::Sha256);
  std::vector<char> block(64 * 1024);
  for (;;) {
    auto n = file->read(block);
    if (!n) return false;
    if (*n == 0) break;
    hasher.update(block.data(), *n);
  }
  return hasher.finish_hex() == expected;
}

void remove_dir_with_retry(const std::filesystem::path& path) {
  for (int attempt = 1;; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory || attempt == 5) return;
    clock().sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace zarn::ssh_tunnel
