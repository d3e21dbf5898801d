// A stand-in for the launcher program in the self-update cycle test, built once per build
// number: its start-up confirms an updater restart; otherwise it does what the front end does
// at start-up (check, download, apply) and ends as the apply ends it.
#include <charconv>
#include <cstdio>

#include "common/output.hpp"
#include "main/self_update_restart.hpp"
#include "platform/environment.hpp"
#include "self_update/apply_update.hpp"
#include "self_update/ledger.hpp"
#include "self_update/restart_confirmation.hpp"
#include "self_update/standalone_download.hpp"
#include "self_update/unicode_text.hpp"
#include "self_update/version_check.hpp"

namespace {

using namespace zarn;

std::optional<SelfUpdateRestart> read_restart() {
  auto value = platform::get_env(self_update::SELF_UPDATED_VARIABLE);
  if (!value) return std::nullopt;
  std::string text = self_update::trim_unicode_space(*value);
  if (text.empty()) return std::nullopt;
  (void)platform::remove_env(self_update::SELF_UPDATED_VARIABLE);
  auto colon = text.find(':');
  SelfUpdateRestart record;
  record.expected_sha1 = self_update::normalize_sha1(text.substr(0, colon));
  if (colon != std::string::npos) {
    std::string pid = self_update::trim_unicode_space(text.substr(colon + 1));
    std::uint32_t n = 0;
    auto r = std::from_chars(pid.data(), pid.data() + pid.size(), n);
    if (r.ec == std::errc{} && r.ptr == pid.data() + pid.size() && n != 0) record.old_pid = n;
  }
  return record;
}

}  // namespace

int main() {
  auto restart = read_restart();
  set_self_update_restart(restart);
  auto exe = platform::current_executable_path();
  if (restart) {
    if (exe) self_update::confirm_self_update_restart(*restart, *exe);
    return 0;
  }
  auto check = self_update::launcher_self_update_check();
  out::line("check " + check.dump());
  if (check["action"] == "download") {
    if (auto done = self_update::download_launcher_update_standalone(); !done) {
      out::line("download failed: " + done.error());
      return 1;
    }
  } else if (check["action"] != "apply_staged") {
    return 2;
  }
  auto applied = self_update::apply_launcher_update();
  out::line(applied ? "apply replied " + std::to_string(*applied)
                    : "apply failed: " + applied.error());
  return 1;
}
