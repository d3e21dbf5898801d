#include "main/startup_upload.hpp"

#include "common/runtime.hpp"
#include "main/command_table.hpp"

namespace zarn {

void upload_crash_reports_at_startup() {
  runtime::spawn([] {
    for (const auto& spec : command::command_table()) {
      if (spec.name != "upload_pending_crash_reports") continue;
      auto args = command::decode_args(spec.name, spec.args, Json::object());
      if (!args) return;
      command::CommandContext ctx{spec.name, "main", *args};
      (void)spec.body(ctx);
      return;
    }
  });
}

}  // namespace zarn
