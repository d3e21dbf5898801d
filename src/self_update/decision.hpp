#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "download_manager/manifest.hpp"
#include "self_update/ledger.hpp"

namespace zarn::self_update {

namespace decision {
struct Disabled {};
struct Unstamped {};
struct RestartedThisLaunch {};
struct UnknownRunningBuild {};
struct NotListed {};
struct UpToDate {};
struct Unversioned {};
struct NotNewer {
  std::uint64_t build;
};
struct GaveUp {
  std::string target;
  std::uint32_t attempts;
};
struct Update {
  std::string target;
  std::uint64_t build;
};
}  // namespace decision

using LauncherUpdateDecision =
    std::variant<decision::Disabled, decision::Unstamped, decision::RestartedThisLaunch,
                 decision::UnknownRunningBuild, decision::NotListed, decision::UpToDate,
                 decision::Unversioned, decision::NotNewer, decision::GaveUp, decision::Update>;

// What the running launcher is compared with: a published or staged build.
struct UpdateTarget {
  std::string sha1;
  std::optional<std::uint64_t> build;
};

// The debug text printed after other words: "NotNewer { build: 7 }".
std::string fmt_launcher_update_decision(const LauncherUpdateDecision& decision);

const download_manager::GameFile* find_launcher_manifest_entry(
    const std::vector<download_manager::GameFile>& files);

enum class SelfUpdate { Off, On };
enum class Launch { Normal, RestartedByUpdater };

struct DecisionInputs {
  SelfUpdate self_update = SelfUpdate::On;
  Launch launch = Launch::Normal;
  std::string exe_key;
  std::string running_sha1;
  std::uint64_t running_build = 0;
  std::optional<UpdateTarget> target;
  const std::vector<AttemptEntry>* entries = nullptr;
};

LauncherUpdateDecision decide_launcher_update(const DecisionInputs& in);

}  // namespace zarn::self_update
