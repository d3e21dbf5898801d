#pragma once

#include <optional>
#include <string>

namespace zarn::self_update {

// SELF_UPDATE_NOTICE: the one self-update message the front end should show; absent at start,
// replaced by each writer, never cleared.
void set_self_update_notice(std::string text);
std::optional<std::string> self_update_notice();

// Shown when a launcher update keeps failing on this PC; ends with the product's web site.
std::string attempt_limit_notice();

inline constexpr const char* NOT_TAKEN_EFFECT_NOTICE =
    "The launcher update did not take effect, so this launch uses the current launcher.";

}  // namespace zarn::self_update
