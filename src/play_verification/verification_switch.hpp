#pragma once

namespace zarn::play {

// Whether play preparation runs the verification session. Off in the shipped build, where play
// preparation only records the live selection. Each executable chooses the value when it is
// linked (the build option ZARN_PLAY_VERIFICATION and a target's ZARN_VERIFICATION_SWITCH), so a
// test program can run with the switch on without a second build of every library.
extern const bool PLAY_VERIFICATION_ENABLED;

}  // namespace zarn::play
