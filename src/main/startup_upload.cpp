#include "main/startup_upload.hpp"

#include "common/runtime.hpp"
#include "main/command_table.hpp"

namespace zarn {

void upload_crash_reports_at_startup(std::shared_ptr<const command::Services> services) {
  runtime::spawn([services = std::move(services)] {
    for (const auto& spec : command::command_table()) {
      if (spec.name != "upload_pending_crash_reports") continue;
      command::CommandContext ctx{spec.name, "main", *services};
      (void)spec.run(ctx, Json::object());
      return;
    }
  });
}

}  // namespace zarn
