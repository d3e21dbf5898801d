#pragma once

#include <array>
#include <string_view>

namespace zarn::platform {

// The one OpenSSH client release the SSH fallback installs and trusts on this system.
struct OpensshRelease {
  std::string_view tag;             // a folder name and part of the download path
  std::string_view archive_path;    // path of the release archive on its download site
  std::string_view archive_folder;  // the folder inside the archive that holds the entries
  std::string_view architecture_folder;
  std::string_view program;                 // the ssh client, verified
  std::string_view library;                 // its crypto library, verified
  std::array<std::string_view, 4> entries;  // installed, in this order
};

const OpensshRelease& openssh_release();

}  // namespace zarn::platform
