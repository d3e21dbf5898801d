#pragma once

#include <string_view>
#include <tuple>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "play_verification/play_state.hpp"

namespace zarn::play {

// What the front end reads of the play state.
struct PlayGateView {
  std::string_view state;
  std::string_view message;
  bool play_enabled = false;
  friend bool operator==(const PlayGateView&, const PlayGateView&) = default;

  static constexpr std::string_view RECORD = "PlayGateView";
  static constexpr auto fields() {
    using R = PlayGateView;
    return std::tuple{json::field("state", &R::state), json::field("message", &R::message),
                      json::field("playEnabled", &R::play_enabled)};
  }
};

PlayGateView view_of(PlayState state);

// The current view. A stored readyToPlay whose live selection or tunnel has gone is replaced
// by reverificationRequired; while a tunnel starts or after it was lost the view says so.
PlayGateView get_play_verification_status();

// {"state", "message", "playEnabled"}, in that order.
Json serialize_play_gate_view(const PlayGateView& view);

}  // namespace zarn::play
