#include "config/game_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "config/game_options.hpp"
#include "golden.hpp"

namespace zarn::config {
namespace {

using test::golden;

TEST(DefaultConfigText, IsByteExactAndReadsBackAsTheDefaults) {
  const std::string text = render_default_config_ini(default_game_config());
  EXPECT_EQ(text, golden("default_config.ini"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 70);
  EXPECT_EQ(game_config_from_entries(parse_ini_text(text)), default_game_config());
}

TEST(DefaultConfigText, CarriesTheGivenValues) {
  GameConfig config;
  config.width = 1920;
  config.widget_alpha = 0.1f;
  config.main_window_x = -20;
  config.enable_discord = false;
  config.widget_toggle_key = "F12";
  const std::string text = render_default_config_ini(config);
  for (std::string_view line : {"\nwidth=1920\n", "\nwidgetAlpha=0.1\n", "\nmainWindowX=-20\n",
                                "\nenableDiscord=false\n", "\nwidgetToggleKey=F12\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // The comments stay as they are whatever the values say.
  EXPECT_NE(text.find(";Enable Discord Rich Presence integration (true/false, default false)\n"),
            std::string::npos);
  EXPECT_EQ(game_config_from_entries(parse_ini_text(text)), config);
}

TEST(OptionText, FloatsAreShortestWithoutExponent) {
  struct Case {
    float value;
    std::string_view text;
  };
  const Case cases[] = {
      {0.75f, "0.75"},
      {1.0f, "1"},
      {0.1f, "0.1"},
      {5.0f, "5"},
      {-2.5f, "-2.5"},
      {-0.0f, "-0"},
      {123.456f, "123.456"},
      {16777216.0f, "16777216"},
      {1e30f, "1000000000000000000000000000000"},
      {1e-7f, "0.0000001"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_ini_f32(c.value), c.text);
    auto back = read_ini_f32(c.text);
    ASSERT_TRUE(back) << c.text;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(*back));
    } else {
      EXPECT_EQ(*back, c.value) << c.text;
      EXPECT_EQ(std::signbit(*back), std::signbit(c.value)) << c.text;
    }
  }
}

TEST(GameConfigJson, WritesTheTwentyOneKeysInOrder) {
  GameConfig config;
  config.widget_alpha = 0.1f;
  auto text = game_config_to_json(config).dump();
  EXPECT_EQ(
      text,
      R"({"width":1280,"height":720,"chat_mode":0,"enable_quick_slots":true,"enable_discord":true,)"
      R"("widget_visible":true,"widget_toggle_key":"F9","widget_alpha":0.1,"show_hp":true,)"
      R"("show_mp":true,"show_exp":true,"show_exp_tracker":true,"auto_start_damage_tracking":false,)"
      R"("enable_viewports":false,"main_window_x":-1,"main_window_y":-1,"damage_popout_x":-1,)"
      R"("damage_popout_y":-1,"exp_popout_x":-1,"exp_popout_y":-1,"sleep_time":0})");
}

TEST(GameConfigJson, ReadsObjectsAndArrays) {
  GameConfig changed;
  changed.width = 800;
  changed.widget_alpha = 2.0f;
  changed.exp_popout_y = -7;
  Json object = game_config_to_json(changed);
  object["unknown"] = "ignored";
  EXPECT_EQ(game_config_from_json(object), changed);

  Json array = Json::array();
  const Json as_object = game_config_to_json(changed);
  for (const auto& [key, value] : as_object.items()) array.push_back(value);
  EXPECT_EQ(game_config_from_json(array), changed);

  Json integer_alpha = game_config_to_json(changed);
  integer_alpha["widget_alpha"] = 2;  // any JSON number
  EXPECT_EQ(game_config_from_json(integer_alpha), changed);
}

TEST(GameConfigJson, RefusesWhatDoesNotFit) {
  auto with = [](std::string_view key, Json value) {
    Json j = game_config_to_json(default_game_config());
    if (value.is_discarded()) {
      j.erase(std::string(key));
    } else {
      j[std::string(key)] = std::move(value);
    }
    return j;
  };
  struct Case {
    Json input;
    std::string_view error;
  };
  const Case cases[] = {
      {"x", "invalid type: string \"x\", expected struct GameConfig"},
      {Json::array({1, 2, 3}), "invalid length 3, expected struct GameConfig with 21 elements"},
      {with("sleep_time", Json(Json::value_t::discarded)), "missing field `sleep_time`"},
      {with("width", -1), "invalid value: integer `-1`, expected u32 for field `width`"},
      {with("width", 4294967296),
       "invalid value: integer `4294967296`, expected u32 for field `width`"},
      {with("main_window_x", 2147483648),
       "invalid value: integer `2147483648`, expected i32 for field `main_window_x`"},
      {with("width", 1.5), "invalid type: floating point `1.5`, expected u32 for field `width`"},
      {with("show_hp", 1), "invalid type: integer `1`, expected a boolean for field `show_hp`"},
      {with("widget_toggle_key", 9),
       "invalid type: integer `9`, expected a string for field `widget_toggle_key`"},
      {with("widget_alpha", nullptr), "invalid type: null, expected f32 for field `widget_alpha`"},
  };
  for (const auto& c : cases) {
    auto result = game_config_from_json(c.input);
    ASSERT_FALSE(result) << c.input.dump();
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(GameConfigJson, SeveralFaultsNameTheFirstFieldInOrder) {
  Json config = game_config_to_json(default_game_config());
  config.erase("width");
  config["sleep_time"] = "slow";
  EXPECT_EQ(game_config_from_json(config).error(), "missing field `width`");
  EXPECT_EQ(game_options_from_json(Json{{"height", "tall"}}).error(), "missing field `chat_mode`");
}

TEST(GameOptionsJson, ReadsAndWritesTheFiveKeys) {
  GameOptions options{0, false, true, 1920, 1080};
  EXPECT_EQ(
      game_options_to_json(options).dump(),
      R"({"chat_mode":0,"enable_quick_slots":false,"enable_viewports":true,"width":1920,"height":1080})");
  Json object = game_options_to_json(options);
  object["sleep_time"] = 5;
  EXPECT_EQ(game_options_from_json(object), options);
  EXPECT_EQ(game_options_from_json(Json::array({0, false, true, 1920, 1080})), options);

  struct Case {
    Json input;
    std::string_view error;
  };
  const Case cases[] = {
      {true, "invalid type: boolean `true`, expected struct GameOptions"},
      {Json::array({0, false, true, 1920}),
       "invalid length 4, expected struct GameOptions with 5 elements"},
      {{{"chat_mode", 0},
        {"enable_quick_slots", false},
        {"enable_viewports", true},
        {"width", 1920}},
       "missing field `height`"},
      {Json::array({0, false, "yes", 1920, 1080}),
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto result = game_options_from_json(c.input);
    ASSERT_FALSE(result) << c.input.dump();
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace zarn::config
