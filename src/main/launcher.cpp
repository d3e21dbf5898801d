#include "main/launcher.hpp"

#include <string>

#include "main/app_context.hpp"
#include "command/dispatcher.hpp"
#include "crash_upload/upload_run.hpp"
#include "main/command_table.hpp"

namespace zarn {

void deliver_call(const command::Dispatcher& dispatcher, platform::shell::Call call) {
  command::CommandCall command;
  command.name = std::move(call.name);
  command.webview_label = std::move(call.webview_label);
  command.payload = std::move(call.args);
  command.reply = command::Reply([answer = std::move(call.answer)](command::ReplyOutcome outcome) {
    if (answer) answer(outcome.ok, std::move(outcome.body));
  });
  if (!dispatcher.guard_invoke(command))
    command.reply.reject(command::command_not_found(command.name));
}

Status setup_app(platform::shell::Windows& windows, std::shared_ptr<const command::Services> services) {
  if (!windows.exists("main")) return fail("the window `main` does not exist at set-up");
  (void)windows.set_inner_size("main", MAIN_WINDOW_SIZE);
  (void)windows.center("main");
  crash_upload::upload_crash_reports_at_startup(std::move(services));
  return {};
}

}  // namespace zarn
