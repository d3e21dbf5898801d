#include "command/args.hpp"

#include <gtest/gtest.h>

#include <string>

#include "command/command.hpp"
#include "common/json_events.hpp"
#include "crash_upload/upload_run.hpp"
#include "download_manager/commands.hpp"
#include "game_folder/game_folder_commands.hpp"
#include "game_launch/launch_commands.hpp"
#include "main/command_table.hpp"
#include "server_catalog/server_commands.hpp"
#include "web_api/web_commands.hpp"

namespace zarn::command {
namespace {

// Decodes from the document, and from the text as a call brings it: both ways give the same
// outcome.
template <class Args>
Status decode_status(std::string_view name, const std::string& args) {
  auto decoded = decode_args<Args>(name, Json::parse(args));
  auto from_text = decode_args<Args>(name, json::CheckedText::check(args).value());
  EXPECT_EQ(from_text.has_value(), decoded.has_value()) << args;
  if (!decoded) {
    if (!from_text) {
      EXPECT_EQ(from_text.error(), decoded.error()) << args;
    }
    return fail(decoded.error());
  }
  return {};
}

// The argument structs of the commands these cases call, by name.
Status decode(std::string_view name, const std::string& args_json) {
  using Decoder = Status (*)(std::string_view, const std::string&);
  const std::pair<std::string_view, Decoder> decoders[] = {
      {"set_server_selection", decode_status<server_catalog::ServerArgs>},
      {"launch_game", decode_status<GamePathArgs>},
      {"verify_files", decode_status<download_manager::VerifyFilesArgs>},
      {"download_files", decode_status<download_manager::DownloadFilesArgs>},
      {"launch_game_with_login", decode_status<game_launch::LaunchGameWithLoginArgs>},
      {"get_game_client", decode_status<game_folder::GetGameClientArgs>},
      {"api_reorder_characters", decode_status<web_api::commands::ReorderCharactersArgs>},
      {"upload_pending_crash_reports", decode_status<crash_upload::UploadPendingCrashReportsArgs>},
      {"api_get_announcements", decode_status<web_api::commands::AnnouncementsArgs>},
  };
  for (const auto& [command, decoder] : decoders)
    if (command == name) return decoder(name, args_json);
  throw std::runtime_error("no decoder for " + std::string(name));
}

TEST(ArgumentDecoding, ErrorsNameTheCommandTheKeyAndTheCause) {
  struct Case {
    std::string command;
    std::string args;
    std::string error;  // empty: decoding succeeds
  };
  const Case cases[] = {
      {"set_server_selection", R"({"gamePath":"g","server":-1})",
       "invalid args `server` for command `set_server_selection`: invalid value: integer `-1`, "
       "expected u32"},
      {"set_server_selection", R"({"gamePath":"g","server":4294967296})",
       "invalid args `server` for command `set_server_selection`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"set_server_selection", R"({"gamePath":"g","server":5.0})",
       "invalid args `server` for command `set_server_selection`: invalid type: floating point "
       "`5.0`, expected u32"},
      {"set_server_selection", R"({"gamePath":"g","server":4294967295})", ""},
      {"launch_game", R"({"gamePath":5})",
       "invalid args `gamePath` for command `launch_game`: invalid type: integer `5`, expected a "
       "string"},
      {"launch_game", R"({})",
       "invalid args `gamePath` for command `launch_game`: command launch_game missing required "
       "key gamePath"},
      {"launch_game", R"({"gamePath":null})",
       "invalid args `gamePath` for command `launch_game`: command launch_game missing required "
       "key gamePath"},
      {"launch_game", R"([])",
       "invalid args `gamePath` for command `launch_game`: command launch_game missing required "
       "key gamePath"},
      {"launch_game", R"({"gamePath":"g","extra":[1,2]})", ""},
      // An empty path would be the process's current folder.
      {"launch_game", R"({"gamePath":""})",
       "invalid args `gamePath` for command `launch_game`: Game path is empty"},
      {"get_game_client", R"({"gamePath":""})",
       "invalid args `gamePath` for command `get_game_client`: Game path is empty"},
      // The first failing key in table order wins.
      {"verify_files", R"({})",
       "invalid args `gamePath` for command `verify_files`: command verify_files missing required "
       "key gamePath"},
      {"verify_files", R"({"gamePath":"g"})",
       "invalid args `manifest` for command `verify_files`: command verify_files missing required "
       "key manifest"},
      // A record argument read straight from the text fails where its document would.
      {"verify_files", R"({"manifest":{"version":"1","files":[{"path":5}]},"gamePath":7})",
       "invalid args `gamePath` for command `verify_files`: invalid type: integer `7`, expected a "
       "string"},
      {"verify_files",
       R"({"gamePath":"g","manifest":{"files":[{"path":"a","size":1,"sha1":"s","required":true},)"
       R"({"path":"b","size":-2,"sha1":"s","required":true}],"version":"1"}})",
       "invalid args `manifest` for command `verify_files`: invalid value: integer `-2`, expected "
       "u64 for field `size` in `files[1]` for field `files`"},
      {"verify_files", R"({"gamePath":"g","manifest":["1",[["a",1,"s",true]]]})", ""},
      {"verify_files", R"({"gamePath":"g","manifest":null})",
       "invalid args `manifest` for command `verify_files`: command verify_files missing required "
       "key manifest"},
      {"verify_files", R"({"gamePath":"g","manifest":[]})",
       "invalid args `manifest` for command `verify_files`: invalid length 0, expected struct "
       "Manifest with 2 elements"},
      {"download_files", R"({"gamePath":"g","files":{"path":"a"}})",
       "invalid args `files` for command `download_files`: invalid type: map, expected a sequence"},
      {"download_files",
       R"({"gamePath":"g","files":[{"path":"a","size":1,"sha1":"s","required":true,)"
       R"("split_parts":[{"part_number":1,"size":1}]}]})",
       "invalid args `files` for command `download_files`: missing field `sha1` in "
       "`split_parts[0]` for field `split_parts` in `files[0]`"},
      {"launch_game_with_login", R"({"gamePath":"g","characterId":null,"channel":null})", ""},
      {"launch_game_with_login", R"({"gamePath":"g","remember":"yes"})",
       "invalid args `remember` for command `launch_game_with_login`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"launch_game_with_login", R"({"gamePath":"g","characterId":2147483648})",
       "invalid args `characterId` for command `launch_game_with_login`: invalid value: integer "
       "`2147483648`, expected i32"},
      {"get_game_client", R"({})", ""},
      {"api_reorder_characters", R"({"token":"t","characterIds":[1,"2"]})",
       "invalid args `characterIds` for command `api_reorder_characters`: invalid type: string "
       "\"2\", expected i32"},
      {"api_reorder_characters", R"({"token":"t","characterIds":{}})",
       "invalid args `characterIds` for command `api_reorder_characters`: invalid type: map, "
       "expected a sequence"},
      {"upload_pending_crash_reports", R"({"userId":-5})", ""},
      {"upload_pending_crash_reports", R"({"userId":9223372036854775807})", ""},
      {"upload_pending_crash_reports", R"({"userId":9223372036854775808})",
       "invalid args `userId` for command `upload_pending_crash_reports`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"upload_pending_crash_reports", R"({"userId":1.5})",
       "invalid args `userId` for command `upload_pending_crash_reports`: invalid type: floating "
       "point `1.5`, expected i64"},
      {"upload_pending_crash_reports", R"({"token":5})",
       "invalid args `token` for command `upload_pending_crash_reports`: invalid type: integer "
       "`5`, expected a string"},
      {"api_get_announcements", R"({"limit":null})", ""},
  };
  for (const auto& c : cases) {
    auto r = decode(c.command, c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.command << " " << c.args << " -> " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.command << " " << c.args;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ArgumentDecoding, DecodedValuesAndAbsentOptionals) {
  auto r = decode_args<game_launch::LaunchGameWithLoginArgs>(
      "launch_game_with_login",
      Json::parse(
          R"({"gamePath":"C:/Zarn","username":"u","remember":true,"characterId":-7,"channel":null})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->game_path.text(), "C:/Zarn");
  EXPECT_EQ(r->username, "u");
  EXPECT_EQ(r->password, std::nullopt);
  EXPECT_EQ(r->remember, true);
  EXPECT_EQ(r->character_id, -7);
  EXPECT_EQ(r->channel, std::nullopt);
  auto list = decode_args<web_api::commands::ReorderCharactersArgs>(
      "api_reorder_characters", Json::parse(R"({"token":"t","characterIds":[3,1,2]})"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->token.reveal(), "t");
  EXPECT_EQ(list->character_ids, (std::vector<std::int32_t>{3, 1, 2}));

  // The arguments member of a bridge call, read from the call's text.
  const std::string args =
      R"({"gamePath":"g","manifest":{"version":"7","files":[{"path":"a\\b","size":3,)"
      R"("sha1":"s","required":true,"optional":false,"split_parts":[{"part_number":1,)"
      R"("size":3,"sha1":"t"}],"verify_mode":null,"build":9}]}})";
  auto call = json::CheckedText::check(R"({"name":"verify_files","args":)" + args + "}");
  ASSERT_TRUE(call) << call.error();
  auto from_text =
      decode_args<download_manager::VerifyFilesArgs>("verify_files", call->member("args"));
  auto from_document =
      decode_args<download_manager::VerifyFilesArgs>("verify_files", Json::parse(args));
  ASSERT_TRUE(from_text) << from_text.error();
  ASSERT_TRUE(from_document) << from_document.error();
  EXPECT_EQ(from_text->game_path, from_document->game_path);
  EXPECT_EQ(from_text->manifest, from_document->manifest);
  EXPECT_EQ(from_text->manifest.files.at(0).path, "a\\b");
  EXPECT_EQ(from_text->manifest.files.at(0).build, 9u);
}

TEST(ArgumentDecoding, BinaryPayloadFailsOnlyForCommandsWithArguments) {
  auto with_args = detail::decode_payload<GamePathArgs>("launch_game", BinaryPayload{});
  ASSERT_FALSE(with_args);
  EXPECT_EQ(with_args.error().rfind("invalid args `gamePath` for command `launch_game`: ", 0), 0u);
  EXPECT_TRUE(detail::decode_payload<NoArgs>("check_directx9", BinaryPayload{}));
}

}  // namespace
}  // namespace zarn::command
