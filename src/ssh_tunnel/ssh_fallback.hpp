#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "access_grants/game_access.hpp"
#include "common/result.hpp"
#include "platform/http/http.hpp"
#include "ssh_tunnel/openssh_install.hpp"
#include "tunnel/manager/transport_registry.hpp"
#include "tunnel/manager/tunnel_error.hpp"

namespace zarn::ssh_tunnel {

// What the SSH fallback reaches outside the launcher: the OpenSSH release, and the web service
// it asks for replacement login servers.
struct SshFallbackServices {
  OpensshSource openssh;
  http::ClientFactory web_http;
  std::string site_root;  // the web site, "https://host/"
};

// A finished session: an ssh client registered under its number (authorized), a login server
// that answered the probe, or neither for a reserved selection.
struct SshSessionOutcome {
  std::optional<std::uint64_t> registered_session;
  std::optional<play::GameAccessAssignment> direct_assignment;
  bool authorized = false;
};

// Takes the stored game access and either runs the SSH session for SSH credentials or finds a
// reachable login server for a game-access grant. A failure leaves nothing running.
[[nodiscard]] Result<SshSessionOutcome> run_ssh_tunnel(std::optional<std::string_view> token,
                                                       std::uint32_t server_selection,
                                                       const SshFallbackServices& services);

// The SSH transport as the transport registry holds it. Releasing it stops the ssh client its
// own session registered, and nothing else.
class SshTunnelHandle : public tunnel::ActiveTransport {
 public:
  SshTunnelHandle(std::uint32_t server_selection, SshFallbackServices services)
      : server_selection_(server_selection), services_(std::move(services)) {}
  ~SshTunnelHandle() override;
  tunnel::TunnelTransportState current_state() override;

  std::uint32_t server_selection() const { return server_selection_; }
  tunnel::TunnelTransportState state() const;
  void set_state(tunnel::TunnelTransportState state);

  std::optional<SshSessionOutcome> session_;
  const SshFallbackServices& services() const { return services_; }

 private:
  std::uint32_t server_selection_;
  SshFallbackServices services_;
  mutable std::mutex mutex_;
  tunnel::TunnelTransportState state_ = tunnel::transport_state::NotConnected{};
};

[[nodiscard]] std::expected<void, tunnel::TunnelError> start_ssh_transport(SshTunnelHandle& handle);
[[nodiscard]] std::expected<void, tunnel::TunnelError> ssh_transport_status(
    const SshTunnelHandle& handle);

}  // namespace zarn::ssh_tunnel
