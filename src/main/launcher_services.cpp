#include "main/launcher_services.hpp"

#include "download_manager/mirror_settings.hpp"
#include "main/trust_settings_build.hpp"
#include "platform/environment.hpp"
#include "platform/folder_picker.hpp"
#include "platform/game_starter.hpp"
#include "platform/powershell.hpp"
#include "platform/processes.hpp"
#include "platform/shell.hpp"
#include "play_verification/verified_preparation.hpp"
#include "self_update/running_launcher.hpp"
#include "web_api/web_settings.hpp"

namespace zarn {
namespace {

#if ZARN_TEST_BUILD
// Test builds can be pointed at stand-in mirrors and web services on loopback, which carry
// certificates of their own authority; the shipped build has only its build settings.
void apply_test_overrides(command::Services& services) {
  const auto set = [](std::string_view name, std::string& target) {
    if (auto value = platform::get_env(name); value && !value->empty()) target = *value;
  };
  set("ZARN_TEST_PRIMARY_MIRROR", services.mirrors.primary);
  set("ZARN_TEST_FALLBACK_MIRROR", services.mirrors.fallback);
  set("ZARN_TEST_WEB_ROOT", services.web.site_root);
  set("ZARN_TEST_VERIFICATION_PROVIDER", services.verification.provider_origin);
  set("ZARN_TEST_VERIFICATION_SITE_HOST", services.verification.site_host);
  if (auto ca = platform::get_env("ZARN_TEST_CA_FILE"); ca && !ca->empty())
    services.http.trusted_ca_file = *ca;
}
#endif

}  // namespace

std::shared_ptr<const command::Services> launcher_services() {
  auto services = std::make_shared<command::Services>();
  if (!build::TRUSTED_CA_FILE.empty()) services->http.trusted_ca_file = build::TRUSTED_CA_FILE;
  services->mirrors = download_manager::built_in_mirror_bases();
  services->web = web_api::built_in_web_service();
  services->verification = play::built_in_verification_service(services->web.site_root);
  services->start_game = platform::start_game_launch;
  services->run_powershell = platform::run_powershell_command;
  services->pick_folder = platform::pick_folder;
  services->watch_processes = {platform::open_process_for_watch, platform::list_processes};
  services->running_launcher = self_update::this_launcher();
  services->windows = []() -> platform::shell::Windows& { return platform::shell::windows(); };
  services->events = events::emit;
#if ZARN_TEST_BUILD
  apply_test_overrides(*services);
#endif
  return services;
}

}  // namespace zarn
