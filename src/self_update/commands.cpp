#include "self_update/commands.hpp"

#include "self_update/apply_update.hpp"
#include "self_update/staged_update.hpp"
#include "self_update/standalone_download.hpp"
#include "self_update/version_check.hpp"

namespace zarn::self_update {

Result<Json> check_launcher_update_command(const command::CommandContext& ctx) {
  return Json(ZARN_TRY(check_staged_launcher_update(ctx.services)));
}

Result<Json> apply_launcher_update_command(const command::CommandContext& ctx) {
  return Json(ZARN_TRY(apply_launcher_update(ctx.services.running_launcher)));
}

Result<Json> check_for_new_version_command(const command::CommandContext& ctx) {
  return Json(ZARN_TRY(check_launcher_update_available(ctx.services)));
}

Result<Json> launcher_self_update_check_command(const command::CommandContext& ctx) {
  return launcher_self_update_check(ctx.services);
}

Result<Json> download_launcher_update_standalone_command(const command::CommandContext& ctx) {
  ZARN_TRY_VOID(download_launcher_update_standalone(ctx.services));
  return Json(nullptr);
}

Result<Json> cancel_launcher_update_command(const command::CommandContext&) {
  cancel_launcher_update();
  return Json(nullptr);
}

Result<Json> get_launcher_version_info_command(const command::CommandContext& ctx) {
  return get_launcher_version_info(ctx.services);
}

}  // namespace zarn::self_update
