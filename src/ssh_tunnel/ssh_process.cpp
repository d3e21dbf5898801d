#include "ssh_tunnel/ssh_process.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <system_error>

#include "access_grants/ssh_field_checks.hpp"
#include "common/unicode_text.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/loopback_ports.hpp"
#include "platform/owner_only_file.hpp"
#include "tunnel/protocol/messages.hpp"

namespace zarn::ssh_tunnel {
namespace {

constexpr auto STALE_AGE = std::chrono::seconds(90000);

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dashes(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto end = name.find('-', start);
    parts.push_back(name.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A folder named <pid>-<session>-<expiry> whose expiry has passed, or whose launcher process
// is gone: nothing will use its credentials again.
bool is_stale_by_name(std::string_view name, std::uint64_t now) {
  auto parts = split_dashes(name);
  if (parts.size() != 3) return false;
  auto expiry = decimal(parts[2]);
  if (expiry && *expiry <= now) return true;
  auto owner = decimal(parts[0]);
  if (!owner || !expiry || *owner == static_cast<std::uint64_t>(::getpid())) return false;
  std::error_code ec;
  return !std::filesystem::exists(std::filesystem::path("/proc") / std::to_string(*owner), ec) &&
         !ec;
}

bool is_stale_by_age(const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  auto written = entry.last_write_time(ec);
  if (ec) return false;
  auto now = std::filesystem::file_time_type::clock::now();
  return written < now && now - written > STALE_AGE;
}

Result<std::filesystem::path> create_session_folder(std::uint64_t session,
                                                    std::uint64_t expires_at) {
  auto root = tunnel_credential_root();
  if (!root) return fail("Could not locate LocalAppData for tunnel credentials");
  std::error_code ec;
  std::filesystem::create_directories(*root, ec);
  if (ec) return fail("Failed to create tunnel credential root: " + platform::error_text(ec));
  sweep_credential_root(*root);
  auto folder = *root / fmt::format("{}-{}-{}", ::getpid(), session, expires_at);
  if (!std::filesystem::create_directory(folder, ec) || ec)
    return fail("Failed to create tunnel credential directory: " +
                (ec ? platform::error_text(ec) : platform::errno_text(EEXIST)));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  return folder;
}

Result<CredentialPaths> write_credentials(const SshTunnelGrant& grant,
                                          const std::filesystem::path& folder) {
  CredentialPaths paths{folder / "identity", folder / "known_hosts", std::nullopt};
  ZARN_TRY_VOID(write_tunnel_credential(paths.identity, grant.private_key.reveal()));
  auto owner_only = platform::is_owner_only(paths.identity);
  if (!owner_only)
    return fail(owner_only.error().with_context("Failed to secure tunnel credential ACL: "));
  if (!*owner_only) return fail("Windows refused the tunnel credential ACL");
  SecretText known_hosts(fmt::format("{} ", SSH_HOST_ALIAS));
  known_hosts.append(grant.host_key.reveal());
  known_hosts.append("\n");
  ZARN_TRY_VOID(write_tunnel_credential(paths.known_hosts, known_hosts.reveal()));
  if (grant.certificate) {
    paths.certificate = folder / "identity-cert.pub";
    SecretText line(text::trim_white_space(grant.certificate->reveal()));
    line.append("\n");
    ZARN_TRY_VOID(write_tunnel_credential(*paths.certificate, line.reveal()));
  }
  return paths;
}

// Removes the session folder when the session does not get as far as registering it.
class FolderGuard {
 public:
  explicit FolderGuard(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~FolderGuard() {
    if (folder_) remove_dir_with_retry(*folder_);
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  const std::filesystem::path& path() const { return *folder_; }
  std::filesystem::path release() { return *std::exchange(folder_, std::nullopt); }

 private:
  std::optional<std::filesystem::path> folder_;
};

ResettableCounter& ssh_session_counter() {
  static auto* counter = new ResettableCounter();
  return *counter;
}

void register_process(SshProcessRecord record) {
  auto slot = ssh_tunnel_process().lock();
  if (*slot) {
    stop_ssh_process(std::move(**slot));
    slot->reset();
  }
  slot->emplace(std::move(record));
}

// A file option as ssh reads an "-o" argument: the value is split into words at blanks, with
// double quotes around a word and a backslash before a quote or a backslash taken literally,
// and "%" starts a token ("%%" is a literal "%"). Written so, a path with blanks, quotes,
// backslashes or percent signs stays one word and reads back as itself.
std::string file_option(std::string_view name, const std::filesystem::path& path) {
  std::string option(name);
  option += "=\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') option += '\\';
    if (c == '%') option += '%';
    option += c;
  }
  option += '"';
  return option;
}

}  // namespace

SshProcessRecord::~SshProcessRecord() {
  child.kill_and_wait();
  if (session_folder) remove_dir_with_retry(*session_folder);
}

SshProcessRecord& SshProcessRecord::operator=(SshProcessRecord&& other) noexcept {
  if (this != &other) {
    child = std::move(other.child);
    if (session_folder) remove_dir_with_retry(*session_folder);
    session_folder = std::exchange(other.session_folder, std::nullopt);
    session_number = other.session_number;
  }
  return *this;
}

void stop_ssh_process(SshProcessRecord record) {
  // Dropping the record stops it.
  (void)record;
}

Result<std::optional<platform::ChildExit>> map_process_inspect_error(
    Result<std::optional<platform::ChildExit>> tested) {
  if (!tested)
    return fail(tested.error().with_context("Failed to inspect secure tunnel process: "));
  return tested;
}

Status write_tunnel_credential(const std::filesystem::path& path, std::string_view bytes) {
  auto file = platform::OwnerOnlyFile::create(path);
  if (!file) return fail(file.error().with_context("Failed to create tunnel credential: "));
  auto written = file->write_all_and_sync(bytes);
  if (!written) return fail(written.error().with_context("Failed to write tunnel credential: "));
  return {};
}

std::optional<std::string> ssh_file_refusal(const std::filesystem::path& path) {
  if (path.string().find("${") == std::string::npos) return std::nullopt;
  return fmt::format(
      "Failed to start the secure tunnel: the tunnel credential path {} holds \"${{\", which "
      "ssh reads as the start of an environment variable and cannot take as it stands",
      path.string());
}

std::vector<std::string> ssh_arguments(const SshTunnelGrant& grant, const CredentialPaths& paths) {
  std::vector<std::string> args = {"-N", "-T", "-F", "/dev/null"};
  const std::vector<std::string> options = {"BatchMode=yes",
                                            "ExitOnForwardFailure=yes",
                                            "IdentitiesOnly=yes",
                                            "PasswordAuthentication=no",
                                            "KbdInteractiveAuthentication=no",
                                            "PreferredAuthentications=publickey",
                                            "StrictHostKeyChecking=yes",
                                            file_option("UserKnownHostsFile", paths.known_hosts),
                                            "GlobalKnownHostsFile=/dev/null",
                                            fmt::format("HostKeyAlias={}", SSH_HOST_ALIAS),
                                            "ConnectTimeout=8",
                                            "ServerAliveInterval=15",
                                            "ServerAliveCountMax=3",
                                            "LogLevel=ERROR"};
  for (const auto& option : options) {
    args.push_back("-o");
    args.push_back(option);
  }
  // The key goes as an option rather than "-i", which looks for the file before expanding "%"
  // tokens and then uses it expanded, so no spelling of a path with a "%" works there.
  args.insert(args.end(), {std::string("-p"), std::to_string(grant.port), std::string("-o"),
                           file_option("IdentityFile", paths.identity)});
  if (paths.certificate)
    args.insert(args.end(),
                {std::string("-o"), file_option("CertificateFile", *paths.certificate)});
  for (auto port : tunnel::protocol::GAME_PORTS)
    args.insert(args.end(),
                {std::string("-L"), fmt::format("127.0.0.1:{}:127.0.0.1:{}", port, port)});
  // The login comes from the web service and may begin with "-": after "--" it can only ever
  // be the destination, never an option.
  args.push_back("--");
  args.push_back(fmt::format("{}@{}", grant.username.reveal(), grant.host.reveal()));
  return args;
}

std::optional<std::filesystem::path> tunnel_credential_root() {
  auto local = platform::launcher_data_folder(platform::KnownFolder::LocalAppData);
  if (!local) return std::nullopt;
  return *local / "tunnel";
}

void sweep_credential_root(const std::filesystem::path& root) {
  auto now = ssh_unix_now().value_or(0);
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(root, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    auto status = it->symlink_status(entry_ec);
    if (entry_ec || !std::filesystem::is_directory(status)) continue;
    if (is_stale_by_name(it->path().filename().string(), now) || is_stale_by_age(*it))
      remove_dir_with_retry(it->path());
  }
}

Result<std::uint64_t> run_ssh_session(const SshTunnelGrant& grant, const OpensshSource& openssh) {
  ZARN_TRY_VOID(check_ssh_credentials_lifetime(grant.expires_at));
  // Before anything is installed or written: ssh could never be handed the files. Below the
  // root, the session folder and the files have names of digits, "-" and letters only.
  if (auto root = tunnel_credential_root())
    if (auto refusal = ssh_file_refusal(*root)) return fail(std::move(*refusal));
  auto program = ZARN_TRY(ensure_openssh(openssh));
  std::uint64_t session = ssh_session_counter().fetch_add() + 1;
  FolderGuard folder(ZARN_TRY(create_session_folder(session, grant.expires_at)));
  auto paths = ZARN_TRY(write_credentials(grant, folder.path()));
  if (auto busy = platform::first_busy_loopback_port(tunnel::protocol::GAME_PORTS))
    return fail(
        fmt::format("Failed to start the secure tunnel: 127.0.0.1:{} is already in use", *busy));
  auto child = platform::ChildProcess::start({program, ssh_arguments(grant, paths)});
  if (!child) return fail(child.error().with_context("Failed to start the secure tunnel: "));
  auto ready = wait_for_forward_ready(*child);
  if (!ready) {
    child->kill_and_wait();
    return fail(std::move(ready).error());
  }
  register_process(SshProcessRecord(std::move(*child), folder.release(), session));
  return session;
}

}  // namespace zarn::ssh_tunnel
