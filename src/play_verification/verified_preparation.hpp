#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "command/services.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"
#include "platform/shell.hpp"
#include "play_verification/play_gate_view.hpp"
#include "play_verification/verification_provider.hpp"
#include "play_verification/verification_session.hpp"
#include "play_verification/verification_window.hpp"
#include "ssh_tunnel/ssh_fallback.hpp"

namespace zarn::play {

// What a preparation with the verification switch on reaches outside the launcher.
struct VerificationServices {
  std::shared_ptr<VerificationProvider> provider;
  platform::shell::Windows* windows = nullptr;  // the application handle of the window
  VerificationHosts hosts;
  SessionSettings session;
  ssh_tunnel::SshFallbackServices ssh;
};

// The provider, window, hosts and SSH fallback that a program's services name.
[[nodiscard]] Result<VerificationServices> verification_services_of(
    const command::Services& services);

// The verification settings of the build, for a web site at `site_root`.
command::VerificationService built_in_verification_service(std::string_view site_root);

// The preparation of a build with the verification switch on, run under the preparation lock
// once the earlier attempt has ended: verification session, gateway lease and tunnel start,
// ending in the play-gate view. Without services it refuses.
[[nodiscard]] Result<PlayGateView> run_verified_preparation(const VerificationServices* services,
                                                            const SecretText& token,
                                                            std::filesystem::path executable,
                                                            std::uint32_t server_selection,
                                                            std::uint64_t session);

// Opens the isolated window at the session's browser URL, closing an earlier one first.
[[nodiscard]] Status open_verification_window(platform::shell::Windows& windows,
                                              const VerificationHosts& hosts,
                                              std::string_view browser_url);

}  // namespace zarn::play
