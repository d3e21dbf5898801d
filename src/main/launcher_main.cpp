#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/large_blocks.hpp"
#include "main/app_context.hpp"
#include "main/command_table.hpp"
#include "main/launcher.hpp"
#include "main/launcher_services.hpp"
#include "main/startup.hpp"
#include "platform/environment.hpp"
#include "platform/memory.hpp"
#include "platform/shell.hpp"
#include "platform/thread.hpp"
#include "platform/web_renderer.hpp"
#include "self_update/restart_confirmation.hpp"

namespace zarn {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(FATAL_EXIT_CODE);
}

AppContext build_context_on_thread(const assets::AssetStore& assets) {
  std::optional<AppContext> context;
  auto started =
      platform::run_on_thread_with_stack(CONTEXT_THREAD_STACK, "zarn-context", [&context, &assets] {
        auto built = build_app_context(assets);
        if (!built)
          fatal("building the generated application context failed during creation: " +
                built.error());
        context = std::move(*built);
      });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  return std::move(*context);
}

platform::shell::AppSpec shell_spec(AppContext context) {
  platform::shell::AppSpec spec;
  spec.product_name = context.package.product_name;
  spec.identifier = context.package.identifier;
  spec.windows = std::move(context.windows);
  spec.default_icon = context.default_icon;
  const assets::AssetStore* store = context.assets;
  spec.assets = [store](std::string_view path) -> std::optional<platform::shell::Asset> {
    auto asset = store->lookup(path);
    if (!asset) return std::nullopt;
    return platform::shell::Asset{std::string(asset->mime), std::move(asset->bytes)};
  };
  auto services = launcher_services();
  spec.outside_page_ca_file = services->http.trusted_ca_file;
  auto dispatcher = std::make_shared<command::Dispatcher>(command::command_table(), services);
  spec.on_call = [dispatcher](platform::shell::Call call) {
    deliver_call(*dispatcher, std::move(call));
  };
  spec.setup = [services](platform::shell::Windows& windows) {
    return setup_app(windows, services);
  };
  return spec;
}

}  // namespace

int launcher_main(const assets::AssetStore& assets) {
  large_blocks::set_hint(platform::prefer_large_pages);
  auto restart = read_self_update_restart();
  if (!restart) fatal(restart.error());
  set_self_update_restart(*restart);
  // Still one thread here, and the web processes inherit the choice.
  (void)platform::choose_web_renderer();

  if (auto executable = platform::current_executable_path()) {
    if (*restart) self_update::confirm_self_update_restart(**restart, *executable);
    remove_update_leftovers(*executable);
  }

  auto context = build_context_on_thread(assets);
  auto ran = platform::shell::run(shell_spec(std::move(context)));
  if (!ran) fatal("error while running the application: " + ran.error());
  return *ran;
}

}  // namespace zarn
