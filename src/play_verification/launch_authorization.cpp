#include "play_verification/launch_authorization.hpp"

#include <utility>

#include "access_grants/game_access_slot.hpp"
#include "common/process_state.hpp"
#include "play_verification/live_selection.hpp"

namespace zarn::play {
namespace {

using LaunchAuthorizationSlot = ProcessWide<std::unique_ptr<LaunchAuthorization>>;

}  // namespace

void store_launch_authorization(std::unique_ptr<LaunchAuthorization> authorization) {
  std::unique_ptr<LaunchAuthorization> replaced;
  {
    auto slot = LaunchAuthorizationSlot::instance().lock();
    replaced = std::exchange(*slot, std::move(authorization));
  }
}

std::unique_ptr<LaunchAuthorization> take_launch_authorization() {
  auto slot = LaunchAuthorizationSlot::instance().lock();
  return std::exchange(*slot, nullptr);
}

void revoke_launch_authorization() {
  take_live_selection();
  take_launch_authorization().reset();
  clear_game_access_grant();
}

}  // namespace zarn::play
