#include "openssh_fixture.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>

#include "platform/crypto/digest.hpp"
#include "platform/openssh_release.hpp"
#include "support/temp_dir.hpp"

namespace zarn::test {

std::string make_zip(const std::vector<ArchiveEntry>& entries) {
  TempDir dir;
  auto path = dir / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& entry : entries) {
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error("zip_file_add failed: " + entry.name);
    zip_uint32_t mode = (entry.link ? S_IFLNK | 0777 : S_IFREG | 0755);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     mode << 16);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return read_file(path);
}

std::vector<ArchiveEntry> system_openssh_entries() {
  // Read once: every test archive starts from these files.
  static const auto* entries = [] {
    const auto& release = platform::openssh_release();
    auto folder = std::string(release.archive_folder) + "/";
    return new std::vector<ArchiveEntry>{
        {folder + "ssh", read_file("/usr/bin/ssh")},
        {folder + "libcrypto.so.3", read_file("/usr/lib/x86_64-linux-gnu/libcrypto.so.3")},
        {folder + "LICENSE.txt", read_file("/usr/share/doc/openssh-client/copyright")},
        {folder + "NOTICE.txt", "Debian's OpenSSH client, packed for the launcher's tests.\n"}};
  }();
  return *entries;
}

const std::string& system_openssh_archive() {
  static const auto* archive = new std::string(make_zip(system_openssh_entries()));
  return *archive;
}

OpensshMirror::OpensshMirror(std::string archive)
    : server_(std::make_unique<HttpServer>(HttpServer::Options{HttpServer::Transport::Tls})),
      archive_(std::move(archive)) {
  server_->route("GET", std::string(platform::openssh_release().archive_path),
                 [this](const ServerRequest&) {
                   ServerResponse response;
                   response.body = archive_;
                   response.headers.push_back({"Content-Type", "application/zip"});
                   if (drop_after_) {
                     response.delivery.drop_after = *drop_after_;
                     response.delivery.close = true;
                   }
                   return response;
                 });
}

void OpensshMirror::serve(std::string archive, std::optional<std::size_t> drop_after) {
  archive_ = std::move(archive);
  drop_after_ = drop_after;
}

ssh_tunnel::OpensshSource OpensshMirror::source() const {
  static const auto* files = [] {
    auto entries = system_openssh_entries();
    return new std::pair<std::string, std::string>(digest::sha256_hex(entries[0].content),
                                                   digest::sha256_hex(entries[1].content));
  }();
  return {http::ClientFactory{HttpServer::ca_file()},
          server_->url(),
          {digest::sha256_hex(archive_), files->first, files->second}};
}

std::size_t OpensshMirror::requests() const {
  return server_->requests_for(platform::openssh_release().archive_path);
}

}  // namespace zarn::test
