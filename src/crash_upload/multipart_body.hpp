#pragma once

#include <string>
#include <string_view>

// A multipart/form-data body (RFC 7578) built in memory, parts in the order they are added.
namespace zarn::crash_upload {

// A name as it may stand between the quotes of a Content-Disposition header: a quote, CR and
// LF are percent-encoded the way browsers encode form names, so no name can end the header
// early or start a part of its own.
std::string escape_disposition_name(std::string_view name);

class MultipartBody {
 public:
  MultipartBody();  // draws a fresh boundary
  explicit MultipartBody(std::string boundary) : boundary_(std::move(boundary)) {}

  const std::string& boundary() const { return boundary_; }
  std::string content_type() const { return "multipart/form-data; boundary=" + boundary_; }

  void add_text(std::string_view name, std::string_view value);
  // Starts a file part; its content is appended with append_content before the next part.
  void begin_file(std::string_view name, std::string_view file_name, std::string_view content_type);
  void append_content(std::string_view bytes) { body_.append(bytes); }
  // Ends the last part and the body, and hands the body over.
  std::string finish() &&;

 private:
  void begin_part(std::string_view name);

  std::string boundary_;
  std::string body_;
  bool open_part_ = false;
};

}  // namespace zarn::crash_upload
