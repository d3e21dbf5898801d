#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "common/secret_text.hpp"
#include "play_verification/play_gate_view.hpp"

namespace zarn::play {

// The preparation of a build with the verification switch on, run under the preparation lock
// once the earlier attempt has ended: verification session, gateway lease and tunnel start,
// ending in the play-gate view.
[[nodiscard]] Result<PlayGateView> run_verified_preparation(const SecretText& token,
                                                            std::filesystem::path executable,
                                                            std::uint32_t server_selection,
                                                            std::uint64_t session);

}  // namespace zarn::play
