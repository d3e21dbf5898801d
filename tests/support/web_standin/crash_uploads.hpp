#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/web_standin/web_standin.hpp"

namespace zarn::test {

inline constexpr std::string_view CRASH_UPLOAD_PATH = "/api/crash-reports";

// One part of a multipart/form-data body as it came, its names decoded back from the form
// encoding (%22, %0D and %0A stand for a quote, CR and LF).
struct ReceivedPart {
  std::string name;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
  std::vector<std::string> header_lines;  // as sent, undecoded
  std::string content;
};

// A crash-report upload as the stand-in received it: the raw request, and its body read back
// as a form. `error` says why the body is no well-formed form; `parts` is then what was read.
struct CrashUpload {
  RecordedRequest request;
  std::string boundary;
  std::vector<ReceivedPart> parts;
  std::optional<std::string> error;

  // The text parts in order, as name and content; file parts are left out.
  std::vector<std::pair<std::string, std::string>> text_fields() const;
  std::vector<ReceivedPart> files() const;
  std::optional<std::string> field(std::string_view name) const;
};

// Reads a form body with the boundary of its Content-Type header.
CrashUpload parse_crash_upload(const RecordedRequest& request);

// Every upload the stand-in has received so far, in order.
std::vector<CrashUpload> crash_uploads(const WebStandin& standin);

}  // namespace zarn::test
