#include "download_manager/commands.hpp"

#include "common/output.hpp"
#include "download_manager/download_run.hpp"
#include "download_manager/download_state.hpp"
#include "download_manager/mirrors.hpp"
#include "download_manager/verification.hpp"

namespace zarn::download_manager {

namespace {

Result<command::WrittenJson> written(Result<std::string> text) {
  if (!text) return fail(std::move(text).error());
  return command::WrittenJson{std::move(*text)};
}

}  // namespace

Result<command::WrittenJson> download_manifest_command(const command::CommandContext& ctx) {
  auto manifest = fetch_packed_game_manifest(ctx.services.mirrors, ctx.services.http);
  if (!manifest) return fail(manifest.error());
  return written(written_text(*manifest));
}

Result<command::WrittenJson> verify_files_command(const command::CommandContext& ctx,
                                                  VerifyFilesArgs&& args) {
  // The call's text is gone by now: only then are the entries' records made.
  auto files =
      verify_game_folder(ctx.services.events, args.game_path, unpacked(std::move(args.manifest)));
  if (!files) return fail(files.error());
  return written(written_text(*files));
}

Result<Json> pause_download_command(const command::CommandContext&) {
  out::line("Pausing download...");
  auto& state = download_state();
  state.pause_requested.store(true);
  state.set_status(DownloadStatus::Paused);
  return nullptr;
}

Result<Json> resume_download_command(const command::CommandContext&) {
  out::line("Resuming download...");
  auto& state = download_state();
  state.pause_requested.store(false);
  state.set_status(DownloadStatus::Downloading);
  return nullptr;
}

Result<Json> cancel_download_command(const command::CommandContext&) {
  out::line("Cancelling download...");
  auto& state = download_state();
  state.cancel();
  state.set_status(DownloadStatus::Cancelled);
  return nullptr;
}

Result<Json> reset_download_command(const command::CommandContext&) {
  out::line("Resetting download state...");
  reset_download_state();
  return nullptr;
}

Result<Json> get_download_state_command(const command::CommandContext&) {
  return Json(std::string(download_status_name(read_download_status())));
}

Result<Json> download_files_command(const command::CommandContext& ctx,
                                    const DownloadFilesArgs& args) {
  if (auto done = download_game_files(ctx.services, args.game_path, args.files); !done)
    return fail(done.error());
  return nullptr;
}

Result<Json> download_zarn_exe_command(const command::CommandContext& ctx,
                                       const command::GamePathArgs& args) {
  if (auto done = download_client_executable(ctx.services, args.game_path); !done)
    return fail(done.error());
  return nullptr;
}

}  // namespace zarn::download_manager
