#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access_grants/ssh_credentials.hpp"
#include "common/process_state.hpp"
#include "common/result.hpp"
#include "platform/child_process.hpp"
#include "ssh_tunnel/openssh_install.hpp"

namespace zarn::ssh_tunnel {

inline constexpr std::string_view SSH_HOST_ALIAS = "zarn-tunnel-gateway";
inline constexpr std::uint16_t LOGIN_FORWARD_PORT = 8484;

// The registered ssh client: its process group, its credential folder and the session that
// started it. However it is dropped, the client is stopped and the folder removed.
struct SshProcessRecord {
  platform::ChildProcess child;
  std::optional<std::filesystem::path> session_folder;
  std::uint64_t session_number = 0;

  SshProcessRecord(platform::ChildProcess process, std::optional<std::filesystem::path> folder,
                   std::uint64_t number)
      : child(std::move(process)), session_folder(std::move(folder)), session_number(number) {}
  SshProcessRecord(SshProcessRecord&& other) noexcept
      : child(std::move(other.child)),
        session_folder(std::exchange(other.session_folder, std::nullopt)),
        session_number(other.session_number) {}
  // The record replaced is stopped first.
  SshProcessRecord& operator=(SshProcessRecord&& other) noexcept;
  ~SshProcessRecord();
};

// SSH_TUNNEL_PROCESS: at most one ssh client at a time.
using SshTunnelProcess = ProcessWide<std::optional<SshProcessRecord>, LockRank::SshTunnelProcess>;
inline SshTunnelProcess& ssh_tunnel_process() { return SshTunnelProcess::instance(); }

// Kills the process group, waits for the client and removes its folder; never fails.
void stop_ssh_process(SshProcessRecord record);

// A failed exit test becomes "Failed to inspect secure tunnel process: <cause>".
[[nodiscard]] Result<std::optional<platform::ChildExit>> map_process_inspect_error(
    Result<std::optional<platform::ChildExit>> tested);

// Creates the file new, owner-only from its first byte, writes and flushes it.
[[nodiscard]] Status write_tunnel_credential(const std::filesystem::path& path,
                                             std::string_view bytes);

struct CredentialPaths {
  std::filesystem::path identity;
  std::filesystem::path known_hosts;
  std::optional<std::filesystem::path> certificate;
};

// Why ssh cannot be handed `path` in a file option: ssh reads "${NAME}" in such a value as
// the environment variable NAME and has no escape for it, so a folder whose name holds "${"
// (which the player may choose) would make ssh fail, or read another file than the one
// written, such as a known_hosts of somebody else's choosing. Nothing when it can.
std::optional<std::string> ssh_file_refusal(const std::filesystem::path& path);

// The ssh client's arguments: fixed options, the key files, one forward per game port, then
// "--" and user@host. Every path must have passed ssh_file_refusal.
std::vector<std::string> ssh_arguments(const SshTunnelGrant& grant, const CredentialPaths& paths);

// Removes session folders of the credential root that are expired by their name, belong to a
// launcher process that no longer runs, or were last written more than 25 hours ago.
void sweep_credential_root(const std::filesystem::path& root);

// <local data>/ZarnLauncher/tunnel, or nothing.
std::optional<std::filesystem::path> tunnel_credential_root();

// Waits until the login port's forward answers with a game server hello through our own ssh
// client, for at most 20 seconds.
[[nodiscard]] Status wait_for_forward_ready(platform::ChildProcess& child);

// The SSH session: installs the client when needed, writes the credentials, starts the client
// and registers it once its forwards answer. The number of the registered session, or the
// failure; nothing is left running or on disk on a failure.
[[nodiscard]] Result<std::uint64_t> run_ssh_session(const SshTunnelGrant& grant,
                                                    const OpensshSource& openssh);

}  // namespace zarn::ssh_tunnel
