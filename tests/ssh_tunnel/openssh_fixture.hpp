#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ssh_tunnel/openssh_install.hpp"
#include "stand_in/http_server.hpp"

namespace zarn::test {

struct ArchiveEntry {
  std::string name;
  std::string content;
  bool link = false;  // stored as a symbolic link whose target is `content`
};

// A ZIP archive made with libzip, as bytes.
std::string make_zip(const std::vector<ArchiveEntry>& entries);

// The release archive made of this system's OpenSSH client and crypto library.
std::vector<ArchiveEntry> system_openssh_entries();
const std::string& system_openssh_archive();

// A mirror on loopback that serves one release archive at the release's path, and the source
// (mirror, digests, trusted CA) that accepts exactly that archive.
class OpensshMirror {
 public:
  explicit OpensshMirror(std::string archive);
  ssh_tunnel::OpensshSource source() const;
  void serve(std::string archive, std::optional<std::size_t> drop_after = std::nullopt);
  std::size_t requests() const;
  const std::string& archive() const { return archive_; }

 private:
  std::unique_ptr<HttpServer> server_;
  std::string archive_;
  std::optional<std::size_t> drop_after_;
};

}  // namespace zarn::test
