#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "command/services.hpp"
#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/result.hpp"

namespace zarn::self_update {

struct LauncherVersionInfo {
  std::string current_sha1;
  std::string manifest_sha1;
  bool update_available = false;

  static constexpr std::string_view RECORD = "LauncherVersionInfo";
  static constexpr auto fields() {
    using R = LauncherVersionInfo;
    return std::tuple{json::field("current_sha1", &R::current_sha1),
                      json::field("manifest_sha1", &R::manifest_sha1),
                      json::field("update_available", &R::update_available)};
  }
};

enum class SelfUpdateAction { None, ApplyStaged, Download };

struct LauncherSelfUpdateCheck {
  bool enabled = false;
  SelfUpdateAction action = SelfUpdateAction::None;
  std::optional<std::string> notice;

  static constexpr std::string_view RECORD = "LauncherSelfUpdateCheck";
  static constexpr auto fields() {
    using R = LauncherSelfUpdateCheck;
    return std::tuple{json::field("enabled", &R::enabled), json::field("action", &R::action),
                      json::field("notice", &R::notice)};
  }
};

}  // namespace zarn::self_update

template <>
struct zarn::json::EnumText<zarn::self_update::SelfUpdateAction> {
  using A = self_update::SelfUpdateAction;
  static constexpr std::string_view NAME = "SelfUpdateAction";
  static constexpr std::array<std::pair<A, std::string_view>, 3> TEXTS = {
      {{A::None, "none"}, {A::ApplyStaged, "apply_staged"}, {A::Download, "download"}}};
};

namespace zarn::self_update {

// The normalised SHA-1 of a launcher build that is due, or the empty text.
[[nodiscard]] Result<std::string> check_launcher_update_available(
    const command::Services& services);

// LauncherVersionInfo: the running and the published SHA-1 and whether an update is due.
[[nodiscard]] Result<Json> get_launcher_version_info(const command::Services& services);

// LauncherSelfUpdateCheck: what the front end should do about self-update at start-up.
Json launcher_self_update_check(const command::Services& services);

}  // namespace zarn::self_update
