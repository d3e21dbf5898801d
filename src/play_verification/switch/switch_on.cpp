#include "play_verification/verification_switch.hpp"

namespace zarn::play {
extern const bool PLAY_VERIFICATION_ENABLED = true;
}
