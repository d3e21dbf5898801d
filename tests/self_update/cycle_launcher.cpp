// A stand-in for the launcher program in the self-update cycle test, built once per build
// number: its start-up confirms an updater restart; otherwise it does what the front end does
// at start-up (check, download, apply) and ends as the apply ends it.
#include "common/events.hpp"
#include "common/output.hpp"
#include "main/startup.hpp"
#include "platform/environment.hpp"
#include "self_update/apply_update.hpp"
#include "self_update/restart_confirmation.hpp"
#include "self_update/running_launcher.hpp"
#include "self_update/self_update_restart.hpp"
#include "self_update/standalone_download.hpp"
#include "self_update/version_check.hpp"

using namespace zarn;

namespace {

// The services that self-update uses, as the launcher sets them, pointed by the test's
// environment at its stand-in mirror and the authority that signed it. Only these are linked, so
// the two builds that the mirror serves stay small.
command::Services cycle_services() {
  command::Services services;
  services.running_launcher = self_update::this_launcher();
  services.events = events::emit;
  services.http.trusted_ca_file = platform::get_env("ZARN_TEST_CA_FILE");
  services.mirrors = {platform::get_env("ZARN_TEST_PRIMARY_MIRROR_BASE").value_or(""),
                      platform::get_env("ZARN_TEST_FALLBACK_MIRROR_BASE").value_or("")};
  return services;
}

}  // namespace

int main() {
  // Start-up as the launcher's entry runs it, up to the window.
  auto restart = read_self_update_restart();
  if (!restart) return 101;
  set_self_update_restart(*restart);
  auto exe = platform::current_executable_path();
  if (exe && *restart) self_update::confirm_self_update_restart(**restart, *exe);
  if (exe) remove_update_leftovers(*exe);
  const auto services = cycle_services();
  if (*restart) {
    // A launch of the updater reports only what the front end would show.
    out::line("check " + self_update::launcher_self_update_check(services).dump());
    return 0;
  }
  auto check = self_update::launcher_self_update_check(services);
  out::line("check " + check.dump());
  if (check["action"] == "download") {
    if (auto done = self_update::download_launcher_update_standalone(services); !done) {
      out::line("download failed: " + done.error());
      return 1;
    }
  } else if (check["action"] != "apply_staged") {
    return 2;
  }
  auto applied = self_update::apply_launcher_update(services.running_launcher);
  out::line(applied ? "apply replied " + std::to_string(*applied)
                    : "apply failed: " + applied.error());
  return 1;
}
