#pragma once

#include <memory>

namespace zarn::play {

// What a verified session grants for the next tunnel start. The verification path defines the
// record; destroying it wipes what it holds.
class LaunchAuthorization {
 public:
  virtual ~LaunchAuthorization() = default;
};

// LAUNCH_AUTHORIZATION, locked alone. Stays empty while the verification path is switched off.
void store_launch_authorization(std::unique_ptr<LaunchAuthorization> authorization);
std::unique_ptr<LaunchAuthorization> take_launch_authorization();

// Removes the live selection (letting go of its transport), the launch authorization and the
// stored game-access grant. Never fails; harmless on empty slots.
void revoke_launch_authorization();

}  // namespace zarn::play
