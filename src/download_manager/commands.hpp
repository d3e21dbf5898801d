#pragma once

#include <vector>

#include "command/command.hpp"
#include "download_manager/manifest.hpp"
#include "download_manager/manifest_packed.hpp"

namespace zarn::download_manager {

struct VerifyFilesArgs {
  GameFolder game_path;
  // Packed while the call's text is held: the records of a large manifest beside its text
  // would cost several times the text.
  PackedManifest manifest;
  static constexpr auto fields() {
    return std::tuple{command::field("gamePath", &VerifyFilesArgs::game_path),
                      command::field("manifest", &VerifyFilesArgs::manifest)};
  }
};

struct DownloadFilesArgs {
  GameFolder game_path;
  std::vector<GameFile> files;
  static constexpr auto fields() {
    return std::tuple{command::field("gamePath", &DownloadFilesArgs::game_path),
                      command::field("files", &DownloadFilesArgs::files)};
  }
};

// Bodies of the commands this module answers. The two that answer with manifest entries write
// their text themselves.
Result<command::WrittenJson> download_manifest_command(const command::CommandContext& ctx);
Result<command::WrittenJson> verify_files_command(const command::CommandContext& ctx,
                                                  VerifyFilesArgs&& args);
Result<Json> pause_download_command(const command::CommandContext& ctx);
Result<Json> resume_download_command(const command::CommandContext& ctx);
Result<Json> cancel_download_command(const command::CommandContext& ctx);
Result<Json> get_download_state_command(const command::CommandContext& ctx);
Result<Json> reset_download_command(const command::CommandContext& ctx);
Result<Json> download_files_command(const command::CommandContext& ctx,
                                    const DownloadFilesArgs& args);
Result<Json> download_zarn_exe_command(const command::CommandContext& ctx,
                                       const command::GamePathArgs& args);

}  // namespace zarn::download_manager

template <>
struct zarn::command::ArgCodec<zarn::download_manager::Manifest>
    : zarn::command::RecordArg<zarn::download_manager::Manifest, "Manifest"> {};

template <>
struct zarn::command::ArgCodec<zarn::download_manager::PackedManifest>
    : zarn::command::RecordArg<zarn::download_manager::PackedManifest, "Manifest"> {};

template <>
struct zarn::command::ArgCodec<std::vector<zarn::download_manager::GameFile>>
    : zarn::command::RecordArg<std::vector<zarn::download_manager::GameFile>, "GameFile[]",
                               "files"> {};
