#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/http/http.hpp"

namespace zarn::ssh_tunnel {

inline constexpr std::uint64_t MAX_OPENSSH_ARCHIVE_BYTES = 8 * 1024 * 1024;

// SHA-256 digests as 64 lower-case hexadecimal characters.
struct OpensshDigests {
  std::string archive;
  std::string program;
  std::string library;
};

// Where the OpenSSH client comes from and what it must be.
struct OpensshSource {
  http::ClientFactory http;
  std::string mirror;  // "https://host", no trailing "/"; the release's archive path follows
  OpensshDigests digests;
};

// The mirror and digests of the build settings.
OpensshSource built_in_openssh_source(http::ClientFactory http);

// <local data>/ZarnLauncher/tools/openssh/<release>/<architecture>, or nothing.
std::optional<std::filesystem::path> openssh_install_dir();

// The path of the installed ssh client, downloading and installing the release first when the
// installed copy is missing or does not match its digests.
[[nodiscard]] Result<std::filesystem::path> ensure_openssh(const OpensshSource& source);

// True when the file reads to its end and its SHA-256 is `expected`. Never fails.
bool file_matches_sha256(const std::filesystem::path& path, std::string_view expected);

// Removes a folder with all it holds, trying again after 50 ms up to five times; a folder
// that is already gone ends it at once. Failures are dropped.
void remove_dir_with_retry(const std::filesystem::path& path);

}  // namespace zarn::ssh_tunnel
