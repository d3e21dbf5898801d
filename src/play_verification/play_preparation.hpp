#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/secret_text.hpp"
#include "play_verification/play_gate_view.hpp"
#include "play_verification/verified_preparation.hpp"

namespace zarn::play {

inline constexpr std::string_view PREPARATION_CANCELLED = "Play preparation was cancelled";

// Prepares one play attempt: ends what an earlier attempt left, records the live selection for
// `executable` and `server_selection` and answers the play-gate view (normally readyToPlay).
// Preparations run one at a time, in arrival order; one overtaken by a cancellation answers
// "Play preparation was cancelled" and leaves no selection behind. With the verification switch
// on, the verification session runs through `verified`.
[[nodiscard]] Result<PlayGateView> prepare_play_session(
    const SecretText& token, std::filesystem::path executable, std::uint32_t server_selection,
    const VerificationServices* verified = nullptr);

// Cancels: advances the play session, ends any pending verification, revokes the launch
// authorization and stores verificationRequired. Does not wait for a running preparation.
void clear_play_authorization();

}  // namespace zarn::play
