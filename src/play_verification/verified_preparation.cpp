#include "play_verification/verified_preparation.hpp"

#include "play_verification/play_preparation.hpp"
#include "play_verification/play_state.hpp"

namespace zarn::play {

// The verification session is not part of this build yet: a build with the switch on refuses
// to prepare instead of reporting a readiness it never checked.
Result<PlayGateView> run_verified_preparation(const SecretText&, std::filesystem::path,
                                              std::uint32_t, std::uint64_t session) {
  PlayState unavailable = PlayStateKind::ServiceTemporarilyUnavailable;
  if (!set_play_state_if_current(session, unavailable))
    return fail(std::string(PREPARATION_CANCELLED));
  return fail(std::string(play_state_text(unavailable).message));
}

}  // namespace zarn::play
