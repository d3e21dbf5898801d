#include "auto_login/login_commands.hpp"

#include "auto_login/login_files.hpp"

namespace zarn::auto_login {

Result<Json> save_login_credentials_command(const command::CommandContext&, const SaveLoginCredentialsArgs& a) {
  ZARN_TRY_VOID(write_saved_login_file(a.game_path, a.username, a.password));
  return Json(nullptr);
}

Result<Json> load_login_credentials_command(const command::CommandContext&, const command::GamePathArgs& args) {
  auto record = read_saved_login_record(args.game_path);
  if (!record) return fail(record.error());
  if (!*record) return Json(nullptr);
  auto credentials = record_credentials(**record);
  if (!credentials) return Json(nullptr);
  return Json::array({credentials->first, credentials->second});
}

Result<Json> get_saved_login_username_command(const command::CommandContext&, const command::GamePathArgs& args) {
  auto record = read_saved_login_record(args.game_path);
  if (!record) return fail(record.error());
  if (!*record) return Json(nullptr);
  auto username = record_username(**record);
  return username ? Json(*username) : Json(nullptr);
}

Result<Json> clear_login_credentials_command(const command::CommandContext&, const command::GamePathArgs& args) {
  ZARN_TRY_VOID(clear_saved_login_file(args.game_path));
  return Json(nullptr);
}

Result<Json> save_auto_login_command(const command::CommandContext&, const SaveAutoLoginArgs& a) {
  ZARN_TRY_VOID(write_auto_login_file(a.game_path, a.username, a.password, a.character_id,
                                      a.character_name, a.channel));
  return Json(nullptr);
}

Result<Json> clear_auto_login_command(const command::CommandContext&, const command::GamePathArgs& args) {
  ZARN_TRY_VOID(clear_auto_login_file(args.game_path));
  return Json(nullptr);
}

}  // namespace zarn::auto_login
