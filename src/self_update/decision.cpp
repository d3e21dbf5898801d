#include "self_update/decision.hpp"

#include <fmt/format.h>

namespace zarn::self_update {

std::string fmt_launcher_update_decision(const LauncherUpdateDecision& decision) {
  using namespace self_update::decision;
  struct Visitor {
    std::string operator()(const Disabled&) const { return "Disabled"; }
    std::string operator()(const Unstamped&) const { return "Unstamped"; }
    std::string operator()(const RestartedThisLaunch&) const { return "RestartedThisLaunch"; }
    std::string operator()(const UnknownRunningBuild&) const { return "UnknownRunningBuild"; }
    std::string operator()(const NotListed&) const { return "NotListed"; }
    std::string operator()(const UpToDate&) const { return "UpToDate"; }
    std::string operator()(const Unversioned&) const { return "Unversioned"; }
    std::string operator()(const NotNewer& d) const {
      return fmt::format("NotNewer {{ build: {} }}", d.build);
    }
    std::string operator()(const GaveUp& d) const {
      return fmt::format("GaveUp {{ target: \"{}\", attempts: {} }}", d.target, d.attempts);
    }
    std::string operator()(const Update& d) const {
      return fmt::format("Update {{ target: \"{}\", build: {} }}", d.target, d.build);
    }
  };
  return std::visit(Visitor{}, decision);
}

const download_manager::GameFile* find_launcher_manifest_entry(
    const std::vector<download_manager::GameFile>& files) {
  // Only ASCII letters of "zarn-launcher.exe" have Unicode upper-case forms that lower-case
  // back to them, so the ASCII comparison is the Unicode one here.
  for (const auto& file : files)
    if (download_manager::is_launcher_entry(file)) return &file;
  return nullptr;
}

LauncherUpdateDecision decide_launcher_update(const DecisionInputs& in) {
  using namespace self_update::decision;
  if (in.self_update == SelfUpdate::Off) return Disabled{};
  if (in.running_build == 0) return Unstamped{};
  if (in.launch == Launch::RestartedByUpdater) return RestartedThisLaunch{};
  auto running = normalize_sha1(in.running_sha1);
  if (!running) return UnknownRunningBuild{};
  std::optional<std::string> target;
  if (in.target) target = normalize_sha1(in.target->sha1);
  if (!target) return NotListed{};
  if (*running == *target) return UpToDate{};
  std::uint64_t build = in.target->build.value_or(0);
  if (build == 0) return Unversioned{};
  if (build <= in.running_build) return NotNewer{build};

  std::uint32_t attempts = 0;
  if (in.entries != nullptr) {
    if (auto at = find_attempt_entry(*in.entries, in.exe_key, *target)) {
      const auto& entry = (*in.entries)[*at];
      attempts = entry.attempts;
      std::uint32_t unconfirmed =
          entry.attempts > entry.applied ? entry.attempts - entry.applied : 0;
      if (unconfirmed > 1) return GaveUp{*target, attempts};
    }
  }
  if (attempts <= 2) return Update{*target, build};
  return GaveUp{*target, attempts};
}

}  // namespace zarn::self_update
