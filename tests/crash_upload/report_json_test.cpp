// The alias search through crash metadata and upload replies, and the strict metadata reader.
#include "crash_upload/report_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash_upload/multipart_body.hpp"

namespace zarn::crash_upload {
namespace {

TEST(FindJsonText, AliasesAtAnyDepthRenderedAsText) {
  struct Case {
    const char* json;
    std::vector<std::string_view> aliases;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {R"({"a":{"b":{"c":{"Exception Code":"0xC0000005"}}}})", {"exception_code"}, "0xC0000005"},
      {R"({"data":{"id":42}})", {"reportId", "report_id", "id"}, "42"},
      // Within one object the key that sorts first wins, whatever the alias order.
      {R"({"report_id":"second","id":"first"})", {"reportId", "report_id", "id"}, "first"},
      // An object's own members come before anything nested in an earlier member.
      {R"({"a":{"id":"deep"},"z_id":1,"ID":"own"})", {"id"}, "own"},
      {R"([{"x":1},{"uploadedAt":1800000000}])", {"uploaded_at", "uploadedAt"}, "1800000000"},
      {R"({"build":{"major":3,"tag":"x"}})",
       {"client_build", "clientBuild", "build"},
       R"({"major":3,"tag":"x"})"},
      {R"({"minidump_status":null})", {"minidump_status"}, "null"},
      {R"({"flag":true,"n":1.5})", {"flag"}, "true"},
      {R"({"n":1.5})", {"n"}, "1.5"},
      {R"({"exceptionModule":""})", {"exception_module"}, ""},
      {R"({"other":1})", {"id"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto value = Json::parse(c.json);
    EXPECT_EQ(find_json_text(value, std::span(c.aliases)), c.want) << c.json;
  }
}

TEST(FindJsonText, ExceptionMetadata) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {R"({"exception_code":null})", true},
      {R"({"info":{"ExceptionOffset":""}})", true},
      {R"({"state":"Unhandled EXCEPTION in thread"})", true},
      {R"({"shutdownReason":"exception"})", true},
      {R"({"state":"exit"})", false},
      {R"({"crash_timestamp":5})", false},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(has_exception_metadata(Json::parse(text)), want) << text;
}

TEST(ParseReportJson, ByteOrderMarkDroppedAndHostileInputRefused) {
  auto with_bom = parse_report_json("\xEF\xBB\xBF{\"state\":\"exception\"}", "crash.json");
  ASSERT_TRUE(with_bom) << with_bom.error();
  EXPECT_EQ(with_bom->at("state"), "exception");

  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto nested = parse_report_json(deep, "crash.json");
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().starts_with("invalid crash.json: ")) << nested.error();

  auto broken = parse_report_json("{\"a\":", "flat crash json");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("invalid flat crash json: ")) << broken.error();
  EXPECT_GT(broken.error().size(), std::string("invalid flat crash json: ").size());
}

TEST(MultipartBody, NamesCannotEndTheirHeaderOrStartAPart) {
  EXPECT_EQ(escape_disposition_name("a\"b\r\nc.dmp"), "a%22b%0D%0Ac.dmp");
  MultipartBody body("B");
  body.add_text("folder_name", "x");
  body.begin_file("files[]", "q\"\r\nContent-Type: text/html", "application/octet-stream");
  body.append_content("MDMP");
  EXPECT_EQ(std::move(body).finish(),
            "--B\r\nContent-Disposition: form-data; name=\"folder_name\"\r\n\r\nx\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"files[]\"; "
            "filename=\"q%22%0D%0AContent-Type: text/html\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nMDMP\r\n--B--\r\n");
}

TEST(MultipartBody, BoundaryIsFourHexNumbersDrawnAfresh) {
  MultipartBody a, b;
  EXPECT_NE(a.boundary(), b.boundary());
  ASSERT_EQ(a.boundary().size(), 4 * 16 + 3);
  for (std::size_t i = 0; i < a.boundary().size(); ++i) {
    char c = a.boundary()[i];
    if (i % 17 == 16)
      EXPECT_EQ(c, '-');
    else
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a.boundary();
  }
}

}  // namespace
}  // namespace zarn::crash_upload
