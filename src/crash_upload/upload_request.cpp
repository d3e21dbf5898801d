#include "crash_upload/upload_request.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/unicode_text.hpp"
#include "crash_upload/multipart_body.hpp"
#include "crash_upload/report_json.hpp"
#include "crash_upload/report_paths.hpp"
#include "crash_upload/upload_markers.hpp"
#include "platform/files.hpp"
#include "platform/http/http.hpp"
#include "platform/text.hpp"
#include "web_api/api_client.hpp"

namespace zarn::crash_upload {
namespace {

struct MetadataField {
  std::string_view name;
  std::vector<std::string_view> aliases;
};

// The metadata parts sent when crash.json has them; `user_id` goes between the last two.
const MetadataField METADATA_BEFORE_USER[] = {
    {"crash_timestamp", {"crash_timestamp", "crashTimestamp", "timestamp"}},
    {"exception_code", {"exception_code", "exceptionCode", "Exception Code"}},
    {"exception_module", {"exception_module", "exceptionModule", "module"}},
    {"exception_address", {"exception_address", "exceptionAddress", "Exception Address"}},
    {"exception_offset", {"exception_offset", "exceptionOffset"}},
    {"client_build", {"client_build", "clientBuild", "build"}},
    {"minidump_status", {"minidump_status", "minidumpStatus"}},
};
const MetadataField INSTALL_ID = {"install_id", {"install_id", "installId"}};

void add_metadata(MultipartBody& form, const Json& metadata, const MetadataField& field) {
  if (auto value = find_json_text(metadata, field.aliases)) form.add_text(field.name, *value);
}

Status add_file(MultipartBody& form, const ReportFile& file) {
  auto raw_name = file.path.filename().native();
  if (!text::is_valid_utf8(raw_name)) return fail("invalid report file name");
  auto kind = file_kind(split_name(raw_name).extension.value_or("")).value_or(FileKind::Dmp);
  // The file may have grown since the scan; it is never read past its kind's limit.
  auto content = platform::read_checked_file(file.path, file.identity, largest_file(kind),
                                             platform::OtherNames::Refused);
  if (!content)
    return fail(content.error().with_context("failed to read report file " + raw_name + ": "));
  form.begin_file("files[]", raw_name, content_type_of(raw_name));
  form.append_content(*content);
  return {};
}

Result<MultipartBody> build_form(const UploadRun& run, const PendingCrashReport& report) {
  MultipartBody form;
  form.add_text("folder_name", report.folder_name);
  form.add_text("launcher_version", LAUNCHER_VERSION);
  form.add_text("game_install_path", platform::path_to_utf8_lossy(run.game_dir));
  form.add_text("os_info", OS_INFO);
  form.add_text("total_bytes", std::to_string(report.total_bytes));
  for (const auto& field : METADATA_BEFORE_USER) add_metadata(form, report.metadata, field);
  if (run.params.user_id) form.add_text("user_id", std::to_string(*run.params.user_id));
  add_metadata(form, report.metadata, INSTALL_ID);
  for (const auto& file : report.files) ZARN_TRY_VOID(add_file(form, file));
  return form;
}

Result<std::string> read_reply(http::Exchange& exchange) {
  std::string text;
  bool too_large = false;
  auto finished = exchange.stream([&](std::string_view chunk) {
    if (chunk.size() > web_api::MAX_REPLY_BYTES - text.size()) {
      too_large = true;
      return http::Flow::Stop;
    }
    text.append(chunk);
    return http::Flow::Continue;
  });
  if (!finished) return fail(finished.error().with_context("failed to read response: "));
  if (too_large) return fail("failed to read response: the reply body is too large");
  return text;
}

// Sends the report and answers the id the web service gave it.
Result<std::string> send_report(const UploadRun& run, const PendingCrashReport& report) {
  auto form = ZARN_TRY(build_form(run, report));
  auto client = ZARN_TRY(web_api::build_api_client(run.services));
  auto content_type = form.content_type();
  auto request = http::Request::post(run.params.upload_url);
  request.raw_body(std::move(form).finish(), std::move(content_type));
  if (run.params.token) {
    auto token = text::trim_white_space(run.params.token->reveal());
    if (!token.empty())
      request.secret_header("Authorization", SecretText("Bearer " + std::string(token)));
  }
  auto exchange = client.start(request);
  if (!exchange) return fail("network error: " + exchange.error().text);
  auto body = ZARN_TRY(read_reply(*exchange));
  if (!http::is_success(exchange->status()))
    return fail("upload failed with HTTP " + std::to_string(exchange->status()));
  auto reply = json::parse_strict(body);
  if (!reply) return fail(reply.error().with_context("success response was not JSON: "));
  auto id = find_json_text(*reply, {"reportId", "report_id", "id"});
  if (!id || text::trim_white_space(*id).empty()) return fail("success response missing reportId");
  return std::move(*id);
}

void record_success(UploadRun& run, const PendingCrashReport& report, std::string report_id) {
  run.daily.successful_uploads = std::min(run.daily.successful_uploads + 1, DAILY_CAP);
  auto persisted = persist_daily_state(run.crash_dir, run.daily);
  auto marked = write_uploaded_marker(report, run.crash_dir, report_id);
  if (!marked) {
    run.summary.add_failed(report.folder_name,
                           "uploaded but failed to write marker: " + marked.error(),
                           std::move(report_id));
    return;
  }
  std::optional<std::string> reason;
  if (!persisted) reason = "failed to persist local daily cap: " + persisted.error();
  run.summary.add_uploaded(report.folder_name, std::move(reason), std::move(report_id));
}

}  // namespace

void upload_crash_report(UploadRun& run, const PendingCrashReport& report) {
  if (run.daily.successful_uploads >= DAILY_CAP) {
    run.summary.add_skipped(report.folder_name, std::string(DAILY_LIMIT_REASON));
    return;
  }
  ++run.summary.eligible;
  auto report_id = send_report(run, report);
  if (!report_id) {
    run.summary.add_failed(report.folder_name, std::move(report_id).error());
    return;
  }
  record_success(run, report, std::move(*report_id));
}

}  // namespace zarn::crash_upload
