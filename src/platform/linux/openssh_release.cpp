#include "platform/openssh_release.hpp"

namespace zarn::platform {

// Debian's OpenSSH client, packed by our release process into the same layout as the Windows
// release archive.
const OpensshRelease& openssh_release() {
  static constexpr OpensshRelease RELEASE{"9.2p1-debian12",
                                          "/openssh/9.2p1-debian12/OpenSSH-Linux64.zip",
                                          "OpenSSH-Linux64",
                                          "x64",
                                          "ssh",
                                          "libcrypto.so.3",
                                          {"ssh", "libcrypto.so.3", "LICENSE.txt", "NOTICE.txt"}};
  return RELEASE;
}

}  // namespace zarn::platform
