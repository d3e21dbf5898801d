#include "common/json_record.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/json_events.hpp"
#include "common/json_stream.hpp"

namespace zarn::json::test_records {

enum class Colour { Red, DarkBlue };

}  // namespace zarn::json::test_records

template <>
struct zarn::json::EnumText<zarn::json::test_records::Colour> {
  using Colour = test_records::Colour;
  static constexpr std::string_view NAME = "Colour";
  static constexpr std::array<std::pair<Colour, std::string_view>, 2> TEXTS = {
      {{Colour::Red, "red"}, {Colour::DarkBlue, "dark_blue"}}};
};

namespace zarn::json::test_records {

struct Part {
  std::uint32_t number = 0;
  std::string name;

  bool operator==(const Part&) const = default;

  static constexpr std::string_view RECORD = "Part";
  static constexpr auto fields() {
    return std::tuple{field("number", &Part::number), field("name", &Part::name)};
  }
};

// One shape read under each set of rules: title and parts required, offset and colour
// defaulted, note and build optional.
template <Rules RULES_>
struct Sample {
  std::string title;
  std::int32_t offset = -1;
  std::optional<std::string> note;
  std::optional<std::uint64_t> build;
  std::vector<Part> parts;
  Colour colour = Colour::Red;

  bool operator==(const Sample&) const = default;

  static constexpr std::string_view RECORD = "Sample";
  static constexpr Rules RULES = RULES_;
  static constexpr auto fields() {
    using S = Sample;
    return std::tuple{field("title", &S::title), field("offset", &S::offset, defaulted),
                      field("note", &S::note),   field("build", &S::build, omit_none),
                      field("parts", &S::parts), field("colour", &S::colour, defaulted)};
  }
};

using ByFields = Sample<Rules{}>;
using ByDocument = Sample<Rules{.order = ErrorOrder::Document, .arrays = Arrays::LeadingValues}>;
using Strict = Sample<Rules{.arrays = Arrays::AllValues, .unknown = UnknownKeys::Refused}>;

// Checked in an order of its own: `b` before `a`.
struct Checked {
  std::uint32_t a = 0;
  std::string b;

  static constexpr std::string_view RECORD = "Checked";
  static constexpr std::array<std::string_view, 2> READ_ORDER = {"b", "a"};
  static constexpr auto fields() {
    return std::tuple{field("a", &Checked::a, defaulted), field("b", &Checked::b)};
  }
};

struct Reading {
  float progress = 0;
  double speed = 0;
  std::vector<std::optional<std::string>> labels;

  bool operator==(const Reading&) const = default;

  static constexpr std::string_view RECORD = "Reading";
  static constexpr auto fields() {
    return std::tuple{field("progress", &Reading::progress), field("per-second", &Reading::speed),
                      field("labels", &Reading::labels)};
  }
};

template <class R>
std::string outcome(const Json& value) {
  auto read = read_record<R>(value);
  return read ? std::string("ok") : read.error();
}

// Read straight from its text, a value is what its document reads as: the same value, or the
// same error.
template <class T>
std::string outcome_of_text(const std::string& text, std::string_view key = {}) {
  auto checked = CheckedText::check(text);
  EXPECT_TRUE(checked) << text;
  if (!checked) return "not JSON";
  auto streamed = stream::read_value<T>(*checked, key);
  auto read = Codec<T>::read(parse_strict(text).value(), key);
  EXPECT_EQ(streamed.has_value(), read.has_value()) << text;
  if constexpr (std::equality_comparable<T>) {
    if (streamed && read) {
      EXPECT_EQ(*streamed, *read) << text;
    }
  }
  if (!streamed && !read) {
    EXPECT_EQ(streamed.error(), read.error()) << text;
  }
  return streamed ? std::string("ok") : streamed.error();
}

TEST(JsonRecordReader, EachRuleSetReportsItsFault) {
  struct Case {
    const char* text;
    std::string by_fields;
    std::string by_document;
    std::string strict;
  };
  const std::string bad_offset_value = "invalid type: string \"x\", expected i32";
  const Case cases[] = {
      {R"({"title":"t","parts":[]})", "ok", "ok", "ok"},
      {R"({"title":"t","parts":[],"note":null,"build":null})", "ok", "ok", "ok"},
      {R"({"parts":[],"title":5})",
       "invalid type: integer `5`, expected a string for field `title`",
       "invalid type: integer `5`, expected a string for field `title`",
       "invalid type: integer `5`, expected a string for field `title`"},
      {R"({"offset":"x","parts":[]})", "missing field `title`",
       bad_offset_value + " for field `offset`", "missing field `title`"},
      {R"({"title":"t","extra":1})", "missing field `parts`", "missing field `parts`",
       "unknown field `extra`"},
      {R"({"title":"t","parts":[],"offset":null})",
       "invalid type: null, expected i32 for field `offset`",
       "invalid type: null, expected i32 for field `offset`",
       "invalid type: null, expected i32 for field `offset`"},
      {R"({"title":"t","parts":[{"number":1,"name":"a"},{"name":"b"}]})",
       "missing field `number` in `parts[1]` for field `parts`",
       "missing field `number` in `parts[1]` for field `parts`",
       "missing field `number` in `parts[1]` for field `parts`"},
      {R"({"title":"t","parts":{}})", "invalid type: map, expected a sequence for field `parts`",
       "invalid type: map, expected a sequence for field `parts`",
       "invalid type: map, expected a sequence for field `parts`"},
      {R"({"title":"t","parts":[],"colour":"green"})",
       "unknown variant `green`, expected `red` or `dark_blue` for field `colour`",
       "unknown variant `green`, expected `red` or `dark_blue` for field `colour`",
       "unknown variant `green`, expected `red` or `dark_blue` for field `colour`"},
      {R"("t")", "invalid type: string \"t\", expected struct Sample",
       "invalid type: string \"t\", expected struct Sample",
       "invalid type: string \"t\", expected struct Sample"},
      {R"(["t"])", "invalid type: sequence, expected struct Sample",
       "invalid length 1, expected struct Sample with 6 elements",
       "invalid length 1, expected struct Sample with 6 elements"},
      {R"(["t",2,null,null,[]])", "invalid type: sequence, expected struct Sample", "ok",
       "invalid length 5, expected struct Sample with 6 elements"},
      {R"(["t","x",null,null,[],"red"])", "invalid type: sequence, expected struct Sample",
       bad_offset_value + " for element 1 (`offset`) of struct Sample", bad_offset_value},
      {R"(["t",0,null,null,[],"red",7])", "invalid type: sequence, expected struct Sample",
       "invalid length 7, expected struct Sample with 6 elements",
       "invalid length 7, expected struct Sample with 6 elements"},
  };
  for (const auto& c : cases) {
    auto value = parse_strict(c.text).value();
    EXPECT_EQ(outcome<ByFields>(value), c.by_fields) << c.text;
    EXPECT_EQ(outcome<ByDocument>(value), c.by_document) << c.text;
    EXPECT_EQ(outcome<Strict>(value), c.strict) << c.text;
    EXPECT_EQ(outcome_of_text<ByFields>(c.text), c.by_fields) << c.text;
    EXPECT_EQ(outcome_of_text<ByDocument>(c.text), c.by_document) << c.text;
    EXPECT_EQ(outcome_of_text<Strict>(c.text), c.strict) << c.text;
  }
}

// What only reading from the text can get wrong: which fault of several comes first, what is
// passed over after it, and lists of lists.
TEST(JsonRecordReader, ReadFromTheTextTheFirstFaultIsTheDocumentsFirstFault) {
  struct Case {
    std::string text;
    std::string by_fields;
    std::string by_document;
    std::string strict;
  };
  const std::string part_error = "invalid type: string \"1\", expected u32 for field `number`";
  const Case cases[] = {
      {R"({"colour":"green","parts":[{"number":"1"}],"title":5})",
       "invalid type: integer `5`, expected a string for field `title`",
       "unknown variant `green`, expected `red` or `dark_blue` for field `colour`",
       "invalid type: integer `5`, expected a string for field `title`"},
      {R"({"parts":[{"number":"1"},{"name":7}],"extra":{"parts":1},"title":"t"})",
       part_error + " in `parts[0]` for field `parts`",
       part_error + " in `parts[0]` for field `parts`", "unknown field `extra`"},
      {R"({"title":"t","parts":[[1,"a"],{"name":"b","number":2,"x":[{}]}],"note":"n"})",
       "invalid type: sequence, expected struct Part in `parts[0]` for field `parts`",
       "invalid type: sequence, expected struct Part in `parts[0]` for field `parts`",
       "invalid type: sequence, expected struct Part in `parts[0]` for field `parts`"},
      {R"({"title":"t","parts":[{"number":1,"name":"a"}],"note":{"a":[1]},"build":7})",
       "invalid type: map, expected a string for field `note`",
       "invalid type: map, expected a string for field `note`",
       "invalid type: map, expected a string for field `note`"},
      {R"({"build":-1,"title":"t","parts":[]})",
       "invalid value: integer `-1`, expected u64 for field `build`",
       "invalid value: integer `-1`, expected u64 for field `build`",
       "invalid value: integer `-1`, expected u64 for field `build`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_of_text<ByFields>(c.text), c.by_fields) << c.text;
    EXPECT_EQ(outcome_of_text<ByDocument>(c.text), c.by_document) << c.text;
    EXPECT_EQ(outcome_of_text<Strict>(c.text), c.strict) << c.text;
  }
  EXPECT_EQ(outcome_of_text<std::vector<std::vector<std::int32_t>>>(R"([[1],[],[2,"3"]])", "l"),
            "invalid type: string \"3\", expected i32 in `l[1]` in `l[2]`");
  EXPECT_EQ(outcome_of_text<std::vector<Reading>>(
                R"([{"progress":0.5,"per-second":1e3,"labels":["a",null]}])", "r"),
            "ok");
  EXPECT_EQ(outcome_of_text<std::optional<Part>>("null"), "ok");
  EXPECT_EQ(outcome_of_text<std::optional<Part>>("[]"),
            "invalid type: sequence, expected struct Part");
}

TEST(JsonRecordReader, ListsReadFromTheTextGetTheirRoomAtOnce) {
  std::string text = "[";
  for (int i = 0; i < 70; ++i) {
    text += i > 0 ? ",[" : "[";
    for (int j = 0; j < 65 + i; ++j) text += (j > 0 ? "," : "") + std::to_string(j);
    text += "]";
  }
  text += "]";
  auto lists = stream::read_value<std::vector<std::vector<std::int32_t>>>(
      CheckedText::check(text).value(), "lists");
  ASSERT_TRUE(lists) << lists.error();
  ASSERT_EQ(lists->size(), 70u);
  EXPECT_EQ(lists->capacity(), 70u);
  for (std::size_t i = 0; i < lists->size(); ++i) {
    EXPECT_EQ((*lists)[i].size(), 65 + i);
    EXPECT_EQ((*lists)[i].capacity(), 65 + i);
  }
}

TEST(JsonRecordReader, AbsentDefaultedFieldsKeepTheirInitialValues) {
  auto read =
      read_record<ByDocument>(parse_strict(R"(["t",5,"n",7,[{"number":2,"name":"p"}]])").value());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (ByDocument{"t", 5, "n", 7, {{2, "p"}}, Colour::Red}));
  auto sparse = read_record<ByFields>(parse_strict(R"({"parts":[],"title":""})").value());
  ASSERT_TRUE(sparse) << sparse.error();
  EXPECT_EQ(*sparse, ByFields{});
}

TEST(JsonRecordReader, ARecordMayCheckItsFieldsInItsOwnOrder) {
  EXPECT_EQ(outcome<Checked>(parse_strict(R"({"a":"x"})").value()), "missing field `b`");
  EXPECT_EQ(outcome<Checked>(parse_strict(R"({"a":"x","b":"y"})").value()),
            "invalid type: string \"x\", expected u32 for field `a`");
  EXPECT_EQ(outcome_of_text<Checked>(R"({"a":"x"})"), "missing field `b`");
  EXPECT_EQ(outcome_of_text<Checked>(R"({"a":"x","b":5})"),
            "invalid type: integer `5`, expected a string for field `b`");
}

TEST(JsonRecordWriter, DeclaredOrderNullForNoneAndOmittedOnlyWhereTheFieldSaysSo) {
  ByFields sample{"t", -1, std::nullopt, std::nullopt, {{1, "a"}}, Colour::DarkBlue};
  EXPECT_EQ(write_record(sample).dump(),
            R"({"title":"t","offset":-1,"note":null,"parts":[{"number":1,"name":"a"}],)"
            R"("colour":"dark_blue"})");
  sample.note = "n";
  sample.build = 18446744073709551615ull;
  const Json written = write_record(sample);
  EXPECT_EQ(written.dump(), R"({"title":"t","offset":-1,"note":"n","build":18446744073709551615,)"
                            R"("parts":[{"number":1,"name":"a"}],"colour":"dark_blue"})");
  EXPECT_EQ(read_record<ByFields>(written), sample);
}

TEST(JsonRecordWriter, FloatsKeepTheirShortestDigitsAndNonFiniteNumbersAreNull) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write_record(Reading{0.1f, 2.5, {"a", std::nullopt}}).dump(),
            R"({"progress":0.1,"per-second":2.5,"labels":["a",null]})");
  EXPECT_EQ(write_record(Reading{std::numeric_limits<float>::quiet_NaN(), inf, {}}),
            Json::parse(R"({"progress":null,"per-second":null,"labels":[]})"));
}

TEST(JsonRecordTypeScript, InterfacesAfterWhatTheyName) {
  EXPECT_EQ(typescript_declarations<ByFields>(),
            "export interface Part {\n"
            "  number: number;\n"
            "  name: string;\n"
            "}\n"
            "\n"
            "export type Colour = \"red\" | \"dark_blue\";\n"
            "\n"
            "export interface Sample {\n"
            "  title: string;\n"
            "  offset: number;\n"
            "  note: string | null;\n"
            "  build?: number;\n"
            "  parts: Part[];\n"
            "  colour: Colour;\n"
            "}\n");
  EXPECT_EQ((typescript_declarations<Reading, Part, Reading>()),
            "export interface Reading {\n"
            "  progress: number;\n"
            "  \"per-second\": number;\n"
            "  labels: (string | null)[];\n"
            "}\n"
            "\n"
            "export interface Part {\n"
            "  number: number;\n"
            "  name: string;\n"
            "}\n");
}

}  // namespace zarn::json::test_records
