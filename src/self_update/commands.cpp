#include "self_update/commands.hpp"

#include "self_update/apply_update.hpp"
#include "self_update/staged_update.hpp"
#include "self_update/standalone_download.hpp"
#include "self_update/version_check.hpp"

namespace zarn::self_update {

Result<Json> check_launcher_update_command(const command::CommandContext&) {
  return Json(ZARN_TRY(check_staged_launcher_update()));
}

Result<Json> apply_launcher_update_command(const command::CommandContext&) {
  return Json(ZARN_TRY(apply_launcher_update()));
}

Result<Json> check_for_new_version_command(const command::CommandContext&) {
  return Json(ZARN_TRY(check_launcher_update_available()));
}

Result<Json> launcher_self_update_check_command(const command::CommandContext&) {
  return launcher_self_update_check();
}

Result<Json> download_launcher_update_standalone_command(const command::CommandContext&) {
  ZARN_TRY_VOID(download_launcher_update_standalone());
  return Json(nullptr);
}

Result<Json> cancel_launcher_update_command(const command::CommandContext&) {
  cancel_launcher_update();
  return Json(nullptr);
}

Result<Json> get_launcher_version_info_command(const command::CommandContext&) {
  return get_launcher_version_info();
}

}  // namespace zarn::self_update
