#include <string>

#include <gtest/gtest.h>

#include "main/command_args.hpp"
#include "main/command_table.hpp"

namespace zarn::command {
namespace {

const CommandSpec& spec_of(std::string_view name) {
  for (const auto& spec : command_table())
    if (spec.name == name) return spec;
  throw std::runtime_error("no such command");
}

Result<DecodedArgs> decode(std::string_view name, const std::string& args_json) {
  return decode_args(name, spec_of(name).args, Json::parse(args_json));
}

TEST(ArgumentDecoding, ErrorsNameTheCommandTheKeyAndTheCause) {
  struct Case {
    std::string command;
    std::string args;
    std::string error;  // empty: decoding succeeds
  };
  const Case cases[] = {
      {"set_server_selection", R"({"gamePath":"g","server":-1})",
       "invalid args `server` for command `set_server_selection`: invalid value: integer `-1`, expected u32"},
      {"set_server_selection", R"({"gamePath":"g","server":4294967296})",
       "invalid args `server` for command `set_server_selection`: invalid value: integer `4294967296`, expected u32"},
      {"set_server_selection", R"({"gamePath":"g","server":5.0})",
       "invalid args `server` for command `set_server_selection`: invalid type: floating point `5.0`, expected u32"},
      {"set_server_selection", R"({"gamePath":"g","server":4294967295})", ""},
      {"launch_game", R"({"gamePath":5})",
       "invalid args `gamePath` for command `launch_game`: invalid type: integer `5`, expected a string"},
      {"launch_game", R"({})",
       "invalid args `gamePath` for command `launch_game`: command launch_game missing required key gamePath"},
      {"launch_game", R"({"gamePath":null})",
       "invalid args `gamePath` for command `launch_game`: command launch_game missing required key gamePath"},
      {"launch_game", R"([])",
       "invalid args `gamePath` for command `launch_game`: command launch_game missing required key gamePath"},
      {"launch_game", R"({"gamePath":"g","extra":[1,2]})", ""},
      // The first failing key in table order wins.
      {"verify_files", R"({})",
       "invalid args `gamePath` for command `verify_files`: command verify_files missing required key gamePath"},
      {"verify_files", R"({"gamePath":"g"})",
       "invalid args `manifest` for command `verify_files`: command verify_files missing required key manifest"},
      {"launch_game_with_login", R"({"gamePath":"g","characterId":null,"channel":null})", ""},
      {"launch_game_with_login", R"({"gamePath":"g","remember":"yes"})",
       "invalid args `remember` for command `launch_game_with_login`: invalid type: string \"yes\", expected a boolean"},
      {"launch_game_with_login", R"({"gamePath":"g","characterId":2147483648})",
       "invalid args `characterId` for command `launch_game_with_login`: invalid value: integer `2147483648`, expected i32"},
      {"get_game_client", R"({})", ""},
      {"api_reorder_characters", R"({"token":"t","characterIds":[1,"2"]})",
       "invalid args `characterIds` for command `api_reorder_characters`: invalid type: string \"2\", expected i32"},
      {"api_reorder_characters", R"({"token":"t","characterIds":{}})",
       "invalid args `characterIds` for command `api_reorder_characters`: invalid type: map, expected a sequence"},
      {"upload_pending_crash_reports", R"({"userId":-1})",
       "invalid args `userId` for command `upload_pending_crash_reports`: invalid value: integer `-1`, expected u64"},
      {"upload_pending_crash_reports", R"({"userId":18446744073709551615})", ""},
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
  auto r = decode("launch_game_with_login",
                  R"({"gamePath":"C:/Zarn","username":"u","remember":true,"characterId":-7,"channel":null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text("gamePath"), "C:/Zarn");
  EXPECT_EQ(r->opt_text("username"), "u");
  EXPECT_EQ(r->opt_text("password"), std::nullopt);
  EXPECT_EQ(r->opt_bool("remember"), true);
  EXPECT_EQ(r->opt_i32("characterId"), -7);
  EXPECT_EQ(r->opt_u32("channel"), std::nullopt);
  auto list = decode("api_reorder_characters", R"({"token":"t","characterIds":[3,1,2]})");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->i32_list("characterIds"), (std::vector<std::int32_t>{3, 1, 2}));
}

TEST(ArgumentDecoding, BinaryPayloadFailsOnlyForCommandsWithArguments) {
  auto with_args = decode_args("launch_game", spec_of("launch_game").args, BinaryArguments{});
  ASSERT_FALSE(with_args);
  EXPECT_EQ(with_args.error().rfind("invalid args `gamePath` for command `launch_game`: ", 0), 0u);
  EXPECT_TRUE(decode_args("check_directx9", spec_of("check_directx9").args, BinaryArguments{}));
}

}  // namespace
}  // namespace zarn::command
